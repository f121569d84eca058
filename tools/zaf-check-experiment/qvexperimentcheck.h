#pragma once

#include <string>

class CQvZafTestDefinition;

// Loads an experiment folder the way the program does (definitions, pictures on two screens,
// sounds, trial list, recording names) and reports everything in the info window, so a lab can
// see every problem before a subject arrives.
class CQvExperimentCheck {
public:
    // displayTime: the display time in ms the presentation will use (prelays must fit in it).
    // sampleRate: the session's rate, which prepared sounds must have to play as recorded.
    // 0 when no red line was written while checking, 1 otherwise.
    int Run(const std::string& folder, int displayTime, int sampleRate = 44100);

private:
    void MyNumberRecordings(CQvZafTestDefinition& list);
    void MyCheckPrelays(const CQvZafTestDefinition& list, int displayTime);
    void MyCheckSounds(const CQvZafTestDefinition& list);
    void MyListRecordings(const CQvZafTestDefinition& list, int sampleRate);
    void MyCheckTexts(const std::string& folder);
    void MyCheckSound(const std::string& owner, const std::string& path);
    void MySummary(const CQvZafTestDefinition& list, int pictures);

    int m_RecordingCount = 0;
};
