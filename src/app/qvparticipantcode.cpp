/*
 * Checks that a participant code can be a single plain folder name, and picks the results
 * subfolder for a run. Problem reports the first reason it finds, checking in order: length, path
 * separators, dot names, reserved names, then every character.
 */
#include "app/qvparticipantcode.h"

std::string CQvParticipantCode::Problem(const std::string& code) {
    if (code.empty())
        return {};
    if (code.size() > kMaxLength)
        return "it is longer than " + std::to_string(kMaxLength) + " characters";
    for (const char c : code)
        if (c == '/' || c == '\\')
            return std::string("it contains '") + c +
                   "', which would put the results in another folder";
    // These pass the character check further down, so they are rejected here.
    if (code == "." || code == "..")
        return "'" + code + "' names a folder that is not the participant's own";
    if (code.front() == '.')
        return "it starts with '.', which hides the folder";
    // ResultSubfolder uses these names for runs without a code and for pilots, so a participant
    // with one of them would share that folder.
    if (code == "DefaultResult" || code == "Pilot")
        return "'" + code + "' is the folder of runs without a participant code";
    for (const char c : code) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (plain)
            continue;
        if (c == ' ')
            return "it contains a space";
        return "it contains a character other than letters A-Z, digits, '-', '_' and '.'";
    }
    return {};
}

std::string CQvParticipantCode::ResultSubfolder(const std::string& code, bool pilot) {
    if (pilot)
        return "Pilot";
    return code.empty() ? "DefaultResult" : code;
}
