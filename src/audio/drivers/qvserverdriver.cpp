/*
 * Answers the host's queries for server-driven drivers from the subclass's IsConnected,
 * ServerPeriod and NumChannels, and runs the subclass's Watch on a background thread. Every query
 * fills in its values even when disconnected, but then returns kQvNotPresent. The rate can be
 * confirmed but never changed, and a buffer request must match the server's period exactly.
 */
#include "audio/drivers/qvserverdriver.h"

#include <chrono>
#include <cstdio>

int CQvServerDriver::GetChannels(long& numInputs, long& numOutputs) {
    numInputs = static_cast<long>(NumChannels(true));
    numOutputs = static_cast<long>(NumChannels(false));
    return IsConnected() ? kQvOk : kQvNotPresent;
}

int CQvServerDriver::GetBufferSize(long& minSize, long& maxSize, long& preferredSize,
                                   long& granularity) {
    // The server's period: the program cannot choose another.
    minSize = maxSize = preferredSize = ServerPeriod();
    granularity = 0;
    return IsConnected() ? kQvOk : kQvNotPresent;
}

int CQvServerDriver::CanSampleRate(double rate) {
    if (!IsConnected())
        return kQvNotPresent;
    // The comparison is exact: with the server at 48000 Hz, 48000.0 is accepted and 44100 gets
    // kQvNoClock.
    return rate == m_SampleRate ? kQvOk : kQvNoClock;
}

int CQvServerDriver::GetSampleRate(double& rate) {
    rate = m_SampleRate;
    return IsConnected() ? kQvOk : kQvNotPresent;
}

int CQvServerDriver::SetSampleRate(double rate) {
    if (CanSampleRate(rate) != kQvOk) {
        SetError(m_Server + " runs at another rate");
        return kQvNoClock;
    }
    // Setting the server's own rate succeeds but changes nothing.
    return kQvOk;
}

int CQvServerDriver::GetChannelInfo(TQvChannelInfo& info) {
    if (!IsConnected() || info.channel < 0 ||
        static_cast<std::size_t>(info.channel) >= NumChannels(info.isInput))
        return kQvInvalidParameter;
    const auto channel = static_cast<std::size_t>(info.channel);
    info.isActive = info.isInput ? m_Buffers.HasInput(channel) : m_Buffers.HasOutput(channel);
    info.channelGroup = 0;
    info.type = kQvSTInt32LSB;
    // Names are 0-based: input channel 0 is called "in_0".
    std::snprintf(info.name, sizeof info.name, "%s_%d", info.isInput ? "in" : "out", info.channel);
    return kQvOk;
}

int CQvServerDriver::CheckBufferRequest(const TQvBufferInfo* infos, long numChannels,
                                        long bufferSize, const TQvDriverCallbacks* callbacks,
                                        bool usable) {
    if (!usable) {
        SetError("no server, or running");
        return kQvInvalidMode;
    }
    if (!infos || numChannels < 1 || !callbacks || !callbacks->bufferSwitch ||
        bufferSize != ServerPeriod()) {
        SetError("invalid buffer request");
        return kQvInvalidParameter;
    }
    // Check returns an empty string when the request fits, and the reason it does not otherwise.
    const std::string why =
        CQvDriverBuffers::Check(infos, numChannels, NumChannels(true), NumChannels(false));
    if (!why.empty()) {
        SetError(why);
        return kQvInvalidParameter;
    }
    return kQvOk;
}

void CQvServerDriver::StartWatchdog() {
    {
        std::lock_guard<std::mutex> guard(m_WatchdogLock);
        // A stop flag left over from the last StopWatchdog is cleared before the new thread reads
        // it.
        m_WatchdogStop = false;
    }
    m_WatchdogThread = std::thread([this] { WatchLoop(); });
}

void CQvServerDriver::StopWatchdog() {
    {
        std::lock_guard<std::mutex> guard(m_WatchdogLock);
        m_WatchdogStop = true;
    }
    m_WatchdogWake.notify_all();
    if (m_WatchdogThread.joinable())
        m_WatchdogThread.join();
}

void CQvServerDriver::WatchLoop() {
    std::unique_lock<std::mutex> lock(m_WatchdogLock);
    while (!m_WatchdogStop) {
        // The loop wakes every 100 ms, or at once when StopWatchdog notifies it.
        m_WatchdogWake.wait_for(lock, std::chrono::milliseconds(100));
        if (m_WatchdogStop)
            break;
        // Unlocked: telling the host may make it stop the stream, which waits for this thread.
        lock.unlock();
        const bool go_on = Watch();
        // The lock is taken again before the stop flag is checked at the top of the loop.
        lock.lock();
        // When Watch returns false, the thread ends but stays joinable until StopWatchdog joins
        // it.
        if (!go_on)
            break;
    }
}
