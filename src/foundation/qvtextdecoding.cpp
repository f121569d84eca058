/*
 * Turns the raw bytes of a text file into UTF-8 with one of three decodings: UTF-16 when a
 * byte-order mark is present, the bytes unchanged when they already form valid UTF-8, and
 * Windows-1252 otherwise. IsValidUtf8 decides the middle case by checking every sequence strictly,
 * so one bad byte sends the whole text down the Windows-1252 path. AppendUtf8 is the encoder
 * shared by the UTF-16 and Windows-1252 paths. Nothing is kept between calls.
 */
#include "foundation/qvtextdecoding.h"

#include <cstdint>

namespace {

// Windows-1252 0x80..0x9F; 0 where the code page leaves a byte undefined (kept as its C1 code).
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes one code point in 1 to 4 bytes, chosen by its range: U+00E9 gives C3 A9 and U+4E00 gives
// E4 B8 80. The callers here never pass more than 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// U+FFFD, the Unicode replacement character, stands in for anything that cannot be decoded.
constexpr std::uint32_t kReplacement = 0xFFFD;

// Spreadsheet programs save "Unicode text" as UTF-16 with a byte-order mark; the mark tells the
// byte order. Surrogate pairs are joined; a lone surrogate or a trailing odd byte becomes U+FFFD.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    // Builds one 16-bit unit from the two bytes at i in the order the mark gave: bytes 41 00 are
    // 0x0041 little endian and 0x4100 big endian.
    const auto unit = [&](std::size_t i) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    // Steps two bytes at a time while a whole unit remains; i stops either at the end or on a lone
    // trailing byte.
    for (; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t u = unit(i);
        // A high surrogate pairs with a following low one only when four bytes remain from i.
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // These 2 plus the loop's 2 skip both units of the pair.
                i += 2;
                continue;
            }
        }
        // A surrogate reaching this line is unpaired and becomes U+FFFD; every other unit is its
        // own code point.
        AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
    }
    // An odd byte count leaves one byte unread, which becomes a single U+FFFD.
    if (i < bytes.size())
        AppendUtf8(out, kReplacement);
    return out;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the number of continuation bytes and its payload bits. A
        // continuation byte (10xxxxxx) or 0xF8 and above in lead position is rejected.
        int extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // All continuation bytes must lie inside the text, so a sequence cut off at the end makes
        // the whole text invalid.
        if (i + static_cast<std::size_t>(extra) >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each continuation adds six bits: for E4 B8 80, cp goes 0x4, then 0x138, then 0x4E00.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
            (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

bool HasUtf16ByteOrderMark(std::string_view bytes) {
    // Both byte orders are tested; a text shorter than two bytes gives a shorter substring and
    // never matches.
    return bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
}

std::string DecodeText(std::string_view bytes) {
    if (HasUtf16ByteOrderMark(bytes))
        return DecodeUtf16(bytes.substr(2), bytes[0] == '\xFE');
    if (IsValidUtf8(bytes)) {
        // The UTF-8 byte-order mark is removed only after validation, so it never reaches callers.
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        return std::string(bytes);
    }
    std::string out;
    // A quarter extra is reserved for multi-byte output; the string still grows if that is not
    // enough.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // ASCII passes through. 0x80..0x9F go through the table, and a zero entry keeps the byte's
        // own value. 0xA0..0xFF become the code point of the same value, so 0xE9 becomes U+00E9.
        if (c < 0x80)
            out += ch;
        else if (c < 0xA0)
            AppendUtf8(out, kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : c);
        else
            AppendUtf8(out, c);
    }
    return out;
}
