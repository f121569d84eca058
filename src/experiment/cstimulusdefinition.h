#pragma once

#include "foundation/qvtypes.h"

#include <cstdint>
#include <string>

class CD2DBitmap;

// One stimulus of "StimulusDefinitions.xml": its name, colour, picture and sound. The bitmaps
// belong to the drawing windows that loaded them; a definition only points to them.
class CStimulusDefinition {
public:
    std::string m_Name;
    // The "Color" numbers cut to their low 8 bits.
    std::uint8_t m_Red = 0;
    std::uint8_t m_Green = 0;
    std::uint8_t m_Blue = 0;
    // From the full numbers (300 gives a red of 300 / 255), alpha 1 once a colour is read.
    ColorF m_Color{0.0f, 0.0f, 0.0f, 0.0f};
    // Relative to the experiment's "Multimedia" folder; empty for a word stimulus.
    std::string m_Picture;
    CD2DBitmap* m_pExperimenterBitmap = nullptr;
    CD2DBitmap* m_pSubjectBitmap = nullptr;
    // The "Sound" text, or the full path of the ".wav" file found beside the picture.
    std::string m_Sound;
};
