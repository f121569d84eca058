/*
 * Tests CQvSpeedyString, a byte string with a capacity kept apart from its length. The checks
 * cover construction, splitting at the first separator, removing quotes, trimming, growth when
 * appends pass the capacity, and byte-wise comparison. Misuse such as missing quotes or too small
 * a capacity is counted through GetAssertionCount instead of stopping the run. The tests therefore
 * compare that count before and after the call.
 */
#include "foundation/qvspeedystring.h"
#include "foundation/qvtrace.h"

#include <gtest/gtest.h>

TEST(CQvSpeedyString, DefaultAndSizedConstruction) {
    CQvSpeedyString a;
    EXPECT_EQ(a.GetCapacity(), 20);
    EXPECT_EQ(a.GetLength(), 0);
    EXPECT_STREQ(a.GetData(), "");
    CQvSpeedyString b(5);
    EXPECT_EQ(b.GetCapacity(), 5);
}

TEST(CQvSpeedyString, SplitAtFirstOccurrenceOrNone) {
    struct Case {
        const char* text;
        char at;
        const char* left;
        const char* right;
    } cases[] = {
        {"Name=\"Red\" Size=3", ' ', "Name=\"Red\"", "Size=3"},
        {"a=b=c", '=', "a", "b=c"},
        {"nothing", ' ', "nothing", ""},
        {"trailing ", ' ', "trailing", ""},
        {"", ' ', "", ""},
    };
    for (const Case& c : cases) {
        CQvSpeedyString s, left, right;
        s.Assign(c.text);
        // SplitAt divides at the first occurrence and drops the separator. With no separator all
        // text goes left and right is empty, and a trailing separator also leaves right empty.
        s.SplitAt(c.at, left, right);
        EXPECT_EQ(left.ToString(), c.left) << c.text;
        EXPECT_EQ(right.ToString(), c.right) << c.text;
        // The left part must end in a NUL at its length, not only hold the copied bytes.
        EXPECT_EQ(left.GetData()[left.GetLength()], '\0');
    }
}

TEST(CQvSpeedyString, RemoveQuotes) {
    CQvSpeedyString s;
    s.Assign("\"Red\"");
    const std::size_t before = GetAssertionCount();
    s.RemoveQuotes();
    EXPECT_EQ(s.ToString(), "Red");
    EXPECT_EQ(s.GetLength(), 3);
    // Removing a real pair of quotes is normal use and counts no assertion.
    EXPECT_EQ(GetAssertionCount(), before);

    // Without quotes the text stays and the fault is reported.
    s.Assign("Red");
    s.RemoveQuotes();
    EXPECT_EQ(s.ToString(), "Red");
    EXPECT_GT(GetAssertionCount(), before);
}

TEST(CQvSpeedyString, TrimKeepsFormFeed) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" \t\r\n Red \n\r\t ", "Red"},
        {"\v a b \v", "a b"},
        {" \t\r\n", ""},
        {"\f", "\f"},
        {"\fx\f", "\fx\f"},
        {"", ""},
    };
    for (const Case& c : cases) {
        CQvSpeedyString s;
        s.Assign(c.in);
        // Space, tab, CR, LF and vertical tab are cut from both ends, but a form feed counts as
        // text and stays.
        s.Trim();
        EXPECT_EQ(s.ToString(), c.out);
    }
}

TEST(CQvSpeedyString, AppendBeyondCapacityKeepsEverything) {
    CQvSpeedyString s(4);
    s.AppendBytes("abc", 3);
    const std::size_t before = GetAssertionCount();
    // 3 + 7 = 10 bytes exceed the capacity of 4. The string grows to at least 10 and keeps every
    // byte, and it reports exactly one assertion.
    s.AppendBytes("defghij", 7);
    EXPECT_EQ(s.ToString(), "abcdefghij");
    EXPECT_GE(s.GetCapacity(), 10);
    EXPECT_EQ(GetAssertionCount(), before + 1); // growing means the caller reserved too little
    // After growing, the cursor must point at the start of the new buffer.
    EXPECT_EQ(s.GetCursor(), s.GetData());
}

TEST(CQvSpeedyString, ReserveEmptiesAndEqualsComparesBytes) {
    CQvSpeedyString s, t;
    s.Assign("abc");
    s.Reserve(100);
    EXPECT_EQ(s.GetLength(), 0);
    // Reserve(100) on a default string leaves a capacity of 120 and drops the old text, so the
    // length is 0.
    EXPECT_EQ(s.GetCapacity(), 120);
    s.Assign("Red");
    t.Assign("red");
    // Equals compares exact bytes and length: "Red" differs from "red" and from the prefix "Re".
    EXPECT_FALSE(s.Equals(t));
    EXPECT_TRUE(s.Equals("Red"));
    EXPECT_FALSE(s.Equals("Re"));
    t.Assign(s);
    EXPECT_TRUE(s.Equals(t));
}
