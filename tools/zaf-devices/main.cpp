// zaf-devices: what a lab checks before a session. Lists the sound drivers the program can use
// and, for one of them, the sample rates it accepts, its buffer sizes, channels and latencies,
// found the way the program finds its driver.

#include "audio/drivers/qvdriverlist.h"
#include "audio/qvbasicasio.h"
#include "foundation/qvlog.h"
#include "foundation/qvregistry.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
std::atomic<long long> g_Switches{0};

void CountSwitch(void*, CQvBuffer<int>*, CQvBuffer<int>*) {
    g_Switches.fetch_add(1);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zaf-devices [--rate HZ] [--run SECONDS] [--log] [DRIVER-TEXT]\n"
                 "  Without DRIVER-TEXT: list the drivers.\n"
                 "  With it: load the last driver whose name contains the text, as the program\n"
                 "  does, and show its rates, buffer sizes, channels and latencies.\n"
                 "  --rate HZ      the desired sample rate (default 44100)\n"
                 "  --run SECONDS  also run the stream that long and count its buffers\n"
                 "  --log          show the log window's lines too\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    int rate = 44100;
    double runSeconds = 0.0;
    bool log = false;
    std::string text;
    bool haveText = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rate" && i + 1 < argc)
            rate = std::atoi(argv[++i]);
        else if (arg == "--run" && i + 1 < argc)
            runSeconds = std::atof(argv[++i]);
        else if (arg == "--log")
            log = true;
        else if (arg == "-h" || arg == "--help" || (!arg.empty() && arg[0] == '-'))
            return Usage();
        else {
            text = arg;
            haveText = true;
        }
    }
    if (rate <= 0 || runSeconds < 0)
        return Usage();

    // The user's own settings are read (buffer size, the simulated driver's files), never written.
    InitRegistry("Tessik Software\\ZAF");

    if (!haveText) {
        CQvDriverList list;
        std::printf("Drivers:\n");
        for (int i = 0; i < list.GetNumDrivers(); ++i)
            std::printf("  %2d  %s\n", i, list.GetDriverName(i).c_str());
        return 0;
    }

    SetLogConsoleEcho(true, log);
    CQvBasicAsio host(nullptr, rate, 0, true);
    host.SetDriverText(text);
    host.SetProcessCallback(&CountSwitch, nullptr);
    host.MyLoadDriver();
    host.MyCreateBuffers();
    CQvAudioDriver* driver = host.GetDriver();
    if (!driver)
        return 1;

    std::printf("\nDriver: %s\n", driver->GetName().c_str());
    std::printf("Sample rates accepted:");
    for (int r : host.GetValidSampleRates())
        std::printf(" %d", r);
    std::printf("\n");
    long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
    driver->GetBufferSize(minSize, maxSize, preferred, granularity);
    std::printf("Buffer sizes: min %ld, max %ld, preferred %ld, granularity %ld\n", minSize,
                maxSize, preferred, granularity);
    std::printf("Channels: %d in, %d out\n", host.GetNumInputs(), host.GetNumOutputs());
    int actualRate = 0, bufferSize = 0;
    host.GetSampleRateAndBufferSize(&actualRate, &bufferSize);
    const long in = host.GetInputLatency(), out = host.GetOutputLatency();
    if (actualRate > 0)
        std::printf("Latency: in %ld frames (%.2f ms), out %ld frames (%.2f ms), round trip %ld "
                    "frames (%.2f ms) at %d Hz\n",
                    in, in * 1000.0 / actualRate, out, out * 1000.0 / actualRate, in + out,
                    (in + out) * 1000.0 / actualRate, actualRate);

    bool ok = driver->GetName().find(text) != std::string::npos && preferred == 64;
    if (runSeconds > 0) {
        host.MyStartAsioLoop();
        std::this_thread::sleep_for(std::chrono::duration<double>(runSeconds));
        host.MyStopAsioLoop();
        const long long switches = g_Switches.load();
        const double expected = actualRate * runSeconds / (bufferSize > 0 ? bufferSize : 1);
        std::printf("Ran %.1f s: %lld buffer switches (%.0f expected)\n", runSeconds, switches,
                    expected);
        ok = ok && switches > 0;
    }
    return ok ? 0 : 1;
}
