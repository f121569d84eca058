#include "foundation/qvtextdecoding.h"

#include <gtest/gtest.h>

TEST(DecodeText, Utf8PassesWindows1252IsConverted) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"Rot;Grün", "Rot;Grün"},   // valid UTF-8 stays
        {"\xEF\xBB\xBFRed", "Red"}, // byte-order mark dropped
        {"Gr\xFCn", "Grün"},        // Windows-1252 ü
        {"\x80 5", "€ 5"},          // the euro sign of 0x80
        {"caf\xE9 \x93quoted\x94", "café “quoted”"},
        {"\xC3", "Ã"},      // a cut-off UTF-8 sequence is not UTF-8
        {"\xC0\xAF", "À¯"}, // an overlong form is not UTF-8 either
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeText(c.in), c.out);
}

// What spreadsheet programs save as "Unicode text": UTF-16 with a byte-order mark.
TEST(DecodeText, Utf16WithAByteOrderMarkInEitherByteOrder) {
    using namespace std::string_literals;
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"\xFF\xFE"
         "R\0e\0d\0\t\0\r\0\n\0"s,
         "Red\t\r\n"},
        {"\xFE\xFF"
         "\0R\0e\0d"s,
         "Red"},
        {"\xFF\xFE"
         "G\0r\0\xFC\0n\0\xAC\x20"s,
         "Grün€"},
        {"\xFE\xFF"
         "\xD8\x3D\xDE\x00"s,
         "\xF0\x9F\x98\x80"}, // a surrogate pair
        {"\xFF\xFE"
         "\x00\xD8"
         "A\0"s,
         "\xEF\xBF\xBD"
         "A"}, // a lone surrogate
        {"\xFF\xFE"
         "A\0B"s,
         "A\xEF\xBF\xBD"}, // an odd byte at the end
        {"\xFF\xFE"s, ""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(HasUtf16ByteOrderMark(c.in));
        EXPECT_EQ(DecodeText(c.in), c.out);
    }
    EXPECT_FALSE(HasUtf16ByteOrderMark("\xEF\xBB\xBFRed"));
}
