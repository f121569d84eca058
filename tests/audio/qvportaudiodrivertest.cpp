/*
 * Runs the PortAudio driver through a whole session against PortAudio's JACK device on the shared
 * dummy JACK server, in the order the driver needs: Init, channel count, sample rate, buffer size,
 * CreateBuffers, Start, then Stop, DisposeBuffers and Exit. A JACK test client feeds a fixed value
 * into each input and checks that the crossed value comes back on the other output, so any swapped
 * or dropped channel fails the match count.
 */
#include "audio/drivers/qvportaudiodriver.h"
#include "audio/drivers/qvportaudiosession.h"
#include "audio/hosttesthelpers.h"
#include "audio/jackdummyserver.h"
#include "audio/jacktestclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// A minimal host: output 1 = input 2, output 2 = input 1 (crossed, so routing mistakes show).
TQvBufferInfo g_Infos[4];

// The index picks which of each channel's buffers the driver wants filled; 64 ints are copied
// because 64 is the size CreateBuffers is given, and entries 0 and 1 are the inputs and 2 and 3
// the outputs, as laid out below.
void CrossSwitch(long index, bool) {
    std::memcpy(g_Infos[2].buffers[index], g_Infos[1].buffers[index], 64 * sizeof(int));
    std::memcpy(g_Infos[3].buffers[index], g_Infos[0].buffers[index], 64 * sizeof(int));
}

// Only the buffer-switch callback is set; the other three are left null.
const TQvDriverCallbacks kCallbacks{&CrossSwitch, nullptr, nullptr, nullptr};
} // namespace

// The PortAudio driver against PortAudio's own JACK device (the only device PortAudio has on a
// machine without sound hardware). The program's driver list leaves that device to the JACK
// driver; here it stands in for an ALSA card.
TEST(CQvPortAudioDriver, RunsADeviceStreamWithIntegerSamples) {
    std::string error;
    ASSERT_TRUE(SharedJackServer().Start(error)) << error;
    CQvPortAudioSession session;
    ASSERT_TRUE(session.IsOk());
    // Passing true also lists the JACK devices, which the default listing checked below leaves
    // out.
    const auto all = CQvPortAudioDriver::EnumerateDevices(true);
    const auto device = std::find_if(all.begin(), all.end(), [](const auto& d) {
        return d.second == "JACK Audio Connection Kit: system";
    });
    ASSERT_NE(device, all.end());
    for (const auto& listed : CQvPortAudioDriver::EnumerateDevices())
        EXPECT_NE(listed.second, device->second) << "JACK devices belong to the JACK driver";

    CQvPortAudioDriver driver(device->first, device->second);
    ASSERT_EQ(driver.Init(), kQvOk);
    long inputs = 0, outputs = 0;
    ASSERT_EQ(driver.GetChannels(inputs, outputs), kQvOk);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 2);
    EXPECT_EQ(driver.CanSampleRate(44100), kQvOk);
    EXPECT_EQ(driver.CanSampleRate(48000), kQvNoClock) << "the server runs at 44100 Hz only";
    ASSERT_EQ(driver.SetSampleRate(44100), kQvOk);
    long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver.GetBufferSize(minSize, maxSize, preferred, granularity), kQvOk);
    EXPECT_EQ(preferred, 64);

    // Entries 0 and 1 become inputs on channels 0 and 1, and entries 2 and 3 outputs on channels 0
    // and 1, which is the layout CrossSwitch copies by.
    for (int i = 0; i < 4; ++i) {
        g_Infos[i] = TQvBufferInfo{};
        g_Infos[i].isInput = i < 2;
        g_Infos[i].channelNum = i % 2;
    }
    ASSERT_EQ(driver.CreateBuffers(g_Infos, 4, 64, &kCallbacks), kQvOk);
    TQvChannelInfo info;
    info.channel = 1;
    info.isInput = false;
    ASSERT_EQ(driver.GetChannelInfo(info), kQvOk);
    EXPECT_TRUE(info.isActive);
    EXPECT_EQ(info.type, kQvSTInt32LSB);
    long inLatency = -1, outLatency = -1;
    ASSERT_EQ(driver.GetLatencies(inLatency, outLatency), kQvOk);
    EXPECT_GT(outLatency, 0);

    ASSERT_EQ(driver.Start(), kQvOk);
    CJackTestClient client;
    ASSERT_TRUE(client.IsOpen());
    ASSERT_TRUE(client.ConnectTo(CQvPortAudioSession::kClientName, error)) << error;
    // Input 1 carries 0.25 and input 2 carries -0.5, so with the crossing output 1 must read -0.5
    // and output 2 must read 0.25.
    client.SetFeed(0, 0.25f);
    client.SetFeed(1, -0.5f);
    client.Expect(0, -0.5f);
    client.Expect(1, 0.25f);
    EXPECT_TRUE(WaitUntil([&] { return client.Matches(0) >= 50 && client.Matches(1) >= 50; }))
        << "outputs last " << client.LastSample(0) << " " << client.LastSample(1);
    EXPECT_GT(driver.GetSwitchCount(), 50);
    EXPECT_FALSE(driver.IsStreamLost());
    EXPECT_EQ(driver.Stop(), kQvOk);
    EXPECT_EQ(driver.DisposeBuffers(), kQvOk);
    EXPECT_EQ(driver.Exit(), kQvOk);
}
