#pragma once

#include "audio/qvzafasio.h"

#include <atomic>

// The values the speech exchange reads through its links, owned in one place. The presentation
// settings own them in the program; offline runs, tests and benchmarks use this.
struct TQvExchangeSettings {
    std::atomic<bool> toneFlag{false};
    std::atomic<bool> experimenterChannel{false};
    std::atomic<double> gain{1.0};
    std::atomic<double> lowPassWeight{0.0};
    std::atomic<int> thresholds[4] = {{5}, {4}, {3}, {2}};
    std::atomic<int> crossTalk{0};
    std::atomic<int> recordingIndex{0};

    // Points every link of the exchange here; threshold 1 becomes the active one.
    void LinkTo(CQvZafAsio& zaf) {
        zaf.m_pToneFlag = &toneFlag;
        zaf.m_pExperimenterChannel = &experimenterChannel;
        zaf.m_pInputGain = &gain;
        zaf.m_pLowPassWeight = &lowPassWeight;
        zaf.m_pThreshold1 = &thresholds[0];
        zaf.m_pThreshold2 = &thresholds[1];
        zaf.m_pThreshold3 = &thresholds[2];
        zaf.m_pThreshold4 = &thresholds[3];
        zaf.m_pTriggerThreshold.store(&thresholds[0]);
        zaf.m_pCrossTalkCancel = &crossTalk;
        zaf.m_pRecordingIndex = &recordingIndex;
    }
};
