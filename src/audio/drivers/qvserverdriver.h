#pragma once

#include "audio/drivers/qvaudiodriver.h"
#include "audio/drivers/qvdriverbuffers.h"

#include <cstddef>
#include <string>

// A driver whose sound server sets the rate and the buffer size (JACK, PipeWire): the host is
// offered the server's rate only and the server's period as the one buffer size, and each
// channel the host asked for is one of the program's ports.
class CQvServerDriver : public CQvAudioDriver {
public:
    int GetChannels(long& numInputs, long& numOutputs) override;
    int GetBufferSize(long& minSize, long& maxSize, long& preferredSize,
                      long& granularity) override;
    int CanSampleRate(double rate) override;
    int GetSampleRate(double& rate) override;
    int SetSampleRate(double rate) override;
    int GetChannelInfo(TQvChannelInfo& info) override;

protected:
    // server: how messages name it ("the JACK server").
    CQvServerDriver(std::string name, std::string server)
        : CQvAudioDriver(std::move(name)), m_Server(std::move(server)) {}
    virtual bool IsConnected() const = 0;
    // Frames per cycle, as the server last said.
    virtual long ServerPeriod() const = 0;
    virtual std::size_t NumChannels(bool input) const = 0;

    double m_SampleRate = 0.0;
    CQvDriverBuffers m_Buffers;

private:
    std::string m_Server;
};
