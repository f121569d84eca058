/*
 * Checks date formatting with an injected clock, so each case formats a fixed local moment. Styles
 * 0 to 3 give four layouts, and GetLastTime returns the moment the last call used. An unknown
 * style gives empty text and exactly one assertion, yet the moment is still recorded.
 */
#include "foundation/qvdateandtimes.h"
#include "foundation/qvtrace.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A value of -1 lets mktime work out daylight saving itself, so the result matches the
    // wall-clock time given.
    t.tm_isdst = -1;
    return std::mktime(&t);
}
} // namespace

TEST(CQvDateAndTimes, AllStylesMorningAndAfternoon) {
    struct Case {
        std::time_t when;
        int style;
        const char* text;
    } cases[] = {
        {LocalTime(2026, 3, 7, 9, 5, 4), 0, "260307 09:05"},
        {LocalTime(2026, 3, 7, 9, 5, 4), 1, "20260307_090504"},
        {LocalTime(2026, 3, 7, 9, 5, 4), 2, "2026-03-07, 09:05:04"},
        {LocalTime(2026, 3, 7, 9, 5, 4), 3, "2026-03-07_090504"},
        {LocalTime(2026, 12, 31, 13, 45, 59), 0, "261231 13:45"},
        {LocalTime(2026, 12, 31, 13, 45, 59), 1, "20261231_134559"},
        {LocalTime(2026, 12, 31, 23, 0, 0), 2, "2026-12-31, 23:00:00"},
    };
    for (const Case& c : cases) {
        // The lambda returns the case's moment instead of the real clock, so the expected text is
        // fixed.
        CQvDateAndTimes dates([&] { return c.when; });
        EXPECT_EQ(dates.GetDateAndTimeString(c.style), c.text);
        EXPECT_EQ(dates.GetLastTime(), c.when);
    }
}

TEST(CQvDateAndTimes, UnknownStyleIsEmptyAndReported) {
    // This uses the default clock, so only a nonzero moment can be checked.
    CQvDateAndTimes dates;
    const std::size_t before = GetAssertionCount();
    EXPECT_EQ(dates.GetDateAndTimeString(4), "");
    EXPECT_EQ(GetAssertionCount(), before + 1);
    EXPECT_NE(dates.GetLastTime(), 0); // the moment is still recorded
}
