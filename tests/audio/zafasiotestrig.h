#pragma once

#include "audio/qvzafasio.h"

#include <atomic>
#include <memory>
#include <vector>

// A CQvZafAsio with every settings link set, driven buffer by buffer through ProcessBuffers.
struct ZafAsioRig {
    std::atomic<bool> toneFlag{false};
    std::atomic<bool> experimenterChannel{true};
    std::atomic<double> gain{1.0};
    std::atomic<double> lowPassWeight{0.0};
    std::atomic<int> thresholds[4] = {{5}, {4}, {3}, {2}};
    std::atomic<int> crossTalk{0};
    std::atomic<int> recordingIndex{0};
    std::unique_ptr<CQvZafAsio> zaf;
    CQvBuffer<int> a{64};
    CQvBuffer<int> b{64};

    explicit ZafAsioRig(int recordings = 4, int rate = 44100) {
        zaf = std::make_unique<CQvZafAsio>(nullptr, rate);
        zaf->m_pToneFlag = &toneFlag;
        zaf->m_pExperimenterChannel = &experimenterChannel;
        zaf->m_pInputGain = &gain;
        zaf->m_pLowPassWeight = &lowPassWeight;
        zaf->m_pThreshold1 = &thresholds[0];
        zaf->m_pThreshold2 = &thresholds[1];
        zaf->m_pThreshold3 = &thresholds[2];
        zaf->m_pThreshold4 = &thresholds[3];
        zaf->m_pTriggerThreshold.store(&thresholds[0]);
        zaf->m_pCrossTalkCancel = &crossTalk;
        zaf->m_pRecordingIndex = &recordingIndex;
        zaf->CreateBuffers(recordings);
    }

    // Recording index holds `blocks` blocks whose sample i is base + i.
    void MakeRecording(int index, int blocks, int base) {
        CQvBuffer<int>& r = zaf->GetRecording(index);
        for (int i = 0; i < blocks * 64; ++i)
            r[i] = base + i;
        r.m_BlockCount = blocks;
    }

    // One buffer with A = live everywhere and B = other.
    void Process(int live, int other = 0) {
        a.Fill(live);
        b.Fill(other);
        zaf->ProcessBuffers(&a, &b);
    }

    std::vector<int> A() const { return {a.GetData(), a.GetData() + 64}; }
    std::vector<int> B() const { return {b.GetData(), b.GetData() + 64}; }
};
