#pragma once

#include <string>

// A participant code names the folder of a participant's results ("TestResults/<code>/"), so it
// must stay a plain folder name: outside input never chooses where files go.
class CQvParticipantCode {
public:
    static constexpr std::size_t kMaxLength = 64;

    // Why the code cannot name a folder; empty when it can. The empty code is valid (none).
    static std::string Problem(const std::string& code);
    // The results subfolder of the experiment folder for a code (empty: the default one).
    static std::string ResultSubfolder(const std::string& code, bool pilot);
};
