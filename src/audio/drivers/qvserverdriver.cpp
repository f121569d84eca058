#include "audio/drivers/qvserverdriver.h"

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
    std::snprintf(info.name, sizeof info.name, "%s_%d", info.isInput ? "in" : "out", info.channel);
    return kQvOk;
}
