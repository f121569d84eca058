#pragma once

// The key codes that travel in wParam of the key messages 1221 and 1222. They keep the values of
// the desktop's virtual-key codes, which the rest of the program (and stored experiments' habits)
// already speak: digits and letters are their upper-case character codes.

inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_0 = '0'; // '1' to '9' follow
inline constexpr int VK_M = 'M';
