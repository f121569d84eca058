#pragma once

#include "audio/qvexchangesettings.h"
#include "audio/qvzafasio.h"

#include <atomic>
#include <memory>
#include <vector>

// A CQvZafAsio with every settings link set, driven buffer by buffer through ProcessBuffers.
struct ZafAsioRig : TQvExchangeSettings {
    std::unique_ptr<CQvZafAsio> zaf;
    CQvBuffer<int> a{64};
    CQvBuffer<int> b{64};

    explicit ZafAsioRig(int recordings = 4, int rate = 44100) {
        zaf = std::make_unique<CQvZafAsio>(nullptr, rate);
        experimenterChannel = true; // output 2 shows what the exchange writes there
        LinkTo(*zaf);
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
