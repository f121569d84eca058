/*
 * Checks CQvInjectBuffers, a store of mono recordings each sized to ten seconds at the sample rate
 * it is given. While the store exists it is the current instance. The tests set the rate either
 * late or at construction. They check that CreateBuffers zeroes the samples and block counts
 * again. They also check that an index outside the store counts one assertion and returns an empty
 * spare buffer.
 */
#include "audio/qvinjectbuffers.h"

#include "foundation/qvtrace.h"

#include <gtest/gtest.h>

TEST(CQvInjectBuffers, RateGivesTenSecondRecordings) {
    CQvInjectBuffers store;
    // Until a rate is set, the sample limit and the rate both read -1.
    EXPECT_EQ(store.GetMaxSamples(), -1);
    EXPECT_EQ(store.GetStoreSampleRate(), -1);
    EXPECT_EQ(CQvInjectBuffers::GetCurrentInstance(), &store);

    store.SetSampleRate(44100);
    // Ten seconds at 44100 Hz is 10 × 44100 = 441000 samples.
    EXPECT_EQ(store.GetMaxSamples(), 441000);
    EXPECT_EQ(store.GetStoreSampleRate(), 44100);
    ASSERT_EQ(store.CreateBuffers(3), 3);
    ASSERT_EQ(store.GetRecordingCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const CQvBuffer<int>& recording = store.GetRecording(i);
        ASSERT_EQ(recording.GetSize(), 441000);
        EXPECT_EQ(recording.m_BlockCount, 0);
        EXPECT_EQ(recording.GetSamplesPerSecond(), 44100); // a saved recording states its rate
        EXPECT_EQ(recording.GetChannels(), 1);
        for (int k = 0; k < recording.GetSize(); ++k)
            ASSERT_EQ(recording[k], 0) << k;
    }

    // A new experiment replaces the contents.
    store.GetRecording(1)[5] = 77;
    store.GetRecording(1).m_BlockCount = 9;
    ASSERT_EQ(store.CreateBuffers(2), 2);
    EXPECT_EQ(store.GetRecording(1)[5], 0);
    EXPECT_EQ(store.GetRecording(1).m_BlockCount, 0);
}

TEST(CQvInjectBuffers, RateAtConstructionAndInstancePointer) {
    {
        CQvInjectBuffers store(48000);
        EXPECT_EQ(store.GetMaxSamples(), 480000);
        EXPECT_EQ(CQvInjectBuffers::GetCurrentInstance(), &store);
        store.CreateBuffers(1);
        EXPECT_EQ(store.GetRecording(0).GetSamplesPerSecond(), 48000);
    }
    // Leaving the scope destroys the store, which clears the current-instance pointer.
    EXPECT_EQ(CQvInjectBuffers::GetCurrentInstance(), nullptr);
}

TEST(CQvInjectBuffers, IndexOutsideTheStoreIsAssertedNotTouched) {
    CQvInjectBuffers store(8000);
    store.CreateBuffers(2);
    for (int index : {-1, 2, 1000}) {
        const std::size_t before = GetAssertionCount();
        CQvBuffer<int>& spare = store.GetRecording(index);
        EXPECT_EQ(GetAssertionCount(), before + 1) << index;
        EXPECT_EQ(spare.GetSize(), 0);
        EXPECT_EQ(spare.m_BlockCount, 0);
        spare.m_BlockCount = 5; // what a faulty caller leaves there does not stay
    }
    EXPECT_EQ(store.GetRecording(7).m_BlockCount, 0);
    EXPECT_NE(&store.GetRecording(0), &store.GetRecording(1));
}
