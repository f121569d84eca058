#pragma once

#include "audio/drivers/qvaudiodriver.h"
#include "audio/drivers/qvdriverbuffers.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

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

    // kQvOk when the host's buffer request fits the server (usable: connected and stopped), else
    // the error, with the reason kept.
    int CheckBufferRequest(const TQvBufferInfo* infos, long numChannels, long bufferSize,
                           const TQvDriverCallbacks* callbacks, bool usable);

    // While the stream runs, a thread looks at the server every 100 ms (Watch), off the
    // real-time thread, and tells the host what changed.
    void StartWatchdog();
    void StopWatchdog();
    // One look; false ends the watch.
    virtual bool Watch() = 0;

    double m_SampleRate = 0.0;
    CQvDriverBuffers m_Buffers;

private:
    void WatchLoop();

    std::string m_Server;
    std::thread m_WatchdogThread;
    std::mutex m_WatchdogLock;
    std::condition_variable m_WatchdogWake;
    bool m_WatchdogStop = false;
};
