/*
 * Formats one local clock reading into one of four fixed text layouts. The reading is kept, so
 * GetLastTime returns the instant shown by the latest text.
 */
#include "foundation/qvdateandtimes.h"

#include "foundation/qvtrace.h"

#include <cstdio>

CQvDateAndTimes::CQvDateAndTimes(Clock clock) : m_Clock(std::move(clock)) {}

std::string CQvDateAndTimes::GetDateAndTimeString(int style) {
    // An empty clock falls back to the system time. The reading is stored before the style is
    // checked, so an unknown style still updates m_Time.
    m_Time = m_Clock ? m_Clock() : std::time(nullptr);
    std::tm t{};
    // localtime_r fills calendar fields in local time. tm_year counts from 1900 and tm_mon from 0,
    // which is why 1900 and 1 are added below.
    localtime_r(&m_Time, &t);
    const int year = t.tm_year + 1900;
    char date[32];
    char time[32];
    char out[80];
    switch (style) {
    case 0:
        // year % 100 keeps the last two digits, zero-padded, so a year ending in 05 prints "05".
        std::snprintf(date, sizeof date, "%02d%02d%02d", year % 100, t.tm_mon + 1, t.tm_mday);
        std::snprintf(out, sizeof out, "%s %02d:%02d", date, t.tm_hour, t.tm_min);
        return out;
    case 1:
        std::snprintf(date, sizeof date, "%04d%02d%02d", year, t.tm_mon + 1, t.tm_mday);
        std::snprintf(time, sizeof time, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
        std::snprintf(out, sizeof out, "%s_%s", date, time);
        return out;
    case 2:
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, t.tm_mon + 1, t.tm_mday);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
        std::snprintf(out, sizeof out, "%s, %s", date, time);
        return out;
    case 3:
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, t.tm_mon + 1, t.tm_mday);
        std::snprintf(time, sizeof time, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
        std::snprintf(out, sizeof out, "%s_%s", date, time);
        return out;
    default:
        QV_ASSERT(!"GetDateAndTimeString: unknown style");
        return {};
    }
}
