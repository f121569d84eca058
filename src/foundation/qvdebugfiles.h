#pragma once

#include <string>

// The debug folder's files kept in bounds. Every start leaves a log file ("ZafLog_" + time) and
// an info file ("ZafInfo_" + time); of each kind the files of the last kKeepStarts starts and
// every file younger than kKeepDays days stay, whichever are more, and older ones go. The trace
// file "ZafTrace.txt", which every start appends to, is moved to "ZafTrace.old.txt" (replacing
// the one before) once it has grown past kTraceLimitBytes.
class CQvDebugFiles {
public:
    static constexpr int kKeepStarts = 100;
    static constexpr int kKeepDays = 90;
    static constexpr long long kTraceLimitBytes = 8LL * 1024 * 1024;

    // Tidies the folder; returns how many files it removed. Files of other names are left alone.
    static int Prune(const std::string& folder);
};
