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
