#pragma once

#include <string>

// A recording's name as it comes from the first column of "Experiment.txt". The name becomes the
// file name of the saved recording, so only a name that stays a plain file name inside the save
// folder may be used for one.
class CQvRecordingName {
public:
    // False for an empty name, "." and "..", and for a name holding "/", "\" or a control
    // character: such a name would leave the folder, name the folder itself or a hidden file
    // without a name, or be unreadable in a file list.
    static bool IsSafeFileName(const std::string& name);
    // The name for a line of text: control characters are shown as \xNN.
    static std::string Printable(const std::string& name);
};
