#pragma once

#include <ctime>
#include <functional>
#include <string>

// The current local date and time as text for file names and log lines.
//   0: "YYMMDD hh:mm"   1: "YYYYMMDD_hhmmss"   2: "YYYY-MM-DD, hh:mm:ss"   3: "YYYY-MM-DD_hhmmss"
class CQvDateAndTimes {
public:
    using Clock = std::function<std::time_t()>;

    // The clock is the system's unless one is given (tests give a fixed one).
    explicit CQvDateAndTimes(Clock clock = {});

    // Any other style raises a debug assertion and returns an empty text.
    std::string GetDateAndTimeString(int style);
    std::time_t GetLastTime() const { return m_Time; }

private:
    Clock m_Clock;
    std::time_t m_Time = 0;
};
