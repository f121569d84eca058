// zaf-devices: what a lab checks before a session. Lists the sound drivers the program can use
// and, for one of them, the sample rates it accepts, its buffer sizes, channels and latencies,
// found the way the program finds its driver; a short run counts the buffers that arrive.

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvjackdriver.h"
#include "audio/drivers/qvpipewiredriver.h"
#include "audio/drivers/qvportaudiodriver.h"
#include "audio/drivers/qvsoundlibrarymessages.h"
#include "audio/qvbasicasio.h"
#include "foundation/qvlog.h"
#include "foundation/qvregistry.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Written by CountSwitch on the driver's thread and read by main after the run stops; the two
// times stay at -1 until the first buffer arrives.
std::atomic<long long> g_Switches{0};
std::atomic<long long> g_FirstSwitchNs{-1};
std::atomic<long long> g_LastSwitchNs{-1};

// steady_clock cannot jump when the wall clock is changed, so spans between these values stay
// true.
long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// On the driver's thread: counts and notes the time, nothing else.
void CountSwitch(void*, CQvBuffer<int>*, CQvBuffer<int>*) {
    const long long now = NowNs();
    long long none = -1;
    // The exchange succeeds only while the value is still -1, so only the first buffer's time is
    // kept.
    g_FirstSwitchNs.compare_exchange_strong(none, now, std::memory_order_relaxed);
    g_LastSwitchNs.store(now, std::memory_order_relaxed);
    g_Switches.fetch_add(1, std::memory_order_relaxed);
}

const char* kHelp =
    "usage: zaf-devices [--rate HZ] [--run SECONDS] [--log] [--verbose] [DRIVER]\n"
    "  Without DRIVER: list the drivers, numbered.\n"
    "  With it: load that driver and show its rates, buffer sizes, channels and\n"
    "  latencies. DRIVER is the number from the list or a part of the name in any\n"
    "  letter case (the last driver that matches, as the program picks). The\n"
    "  program's own setting (Audio/DriverName) keeps its exact rule: the last\n"
    "  driver whose name contains the text as written.\n"
    "  --rate HZ      the desired sample rate (default 44100)\n"
    "  --run SECONDS  also run the stream that long (up to 3600) and count its buffers\n"
    "  --log          show the log window's lines too\n"
    "  --verbose      show the sound libraries' own messages (ALSA, JACK)\n"
    "Exit status: 0 all well; 1 the driver is missing, cannot give the rate, has no\n"
    "64-sample buffer, lost buffers in the run or delivered more than real time allows;\n"
    "2 bad usage.\n";

// Returns exit status 2, so that callers can write "return Usage(...)".
int Usage(const std::string& why) {
    std::fprintf(stderr, "zaf-devices: %s\nTry 'zaf-devices --help'.\n", why.c_str());
    return 2;
}

// Passing unsigned char to tolower keeps negative char values out of it, which would be undefined.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void ListDrivers(const CQvDriverList& list, std::FILE* out) {
    std::fprintf(out, "Drivers:\n");
    for (int i = 0; i < list.GetNumDrivers(); ++i)
        std::fprintf(out, "  %2d  %s\n", i, list.GetDriverName(i).c_str());
}

// The driver a text names: its number in the list, else the last name that contains the text
// in any letter case. -1 when none does.
int FindDriver(const CQvDriverList& list, const std::string& text) {
    int number = -1;
    // The whole text must parse as a number: "3" picks index 3, while "3a" falls through to the
    // name search. A number out of range gives -1 with no name search, so "12" with five drivers
    // fails even if a name contains "12".
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    if (result.ec == std::errc() && result.ptr == text.data() + text.size())
        return number >= 0 && number < list.GetNumDrivers() ? number : -1;
    int chosen = -1;
    // Later matches overwrite earlier ones, so the last wins: "usb" matching drivers 1 and 4 picks
    // 4.
    for (int i = 0; i < list.GetNumDrivers(); ++i)
        if (Lower(list.GetDriverName(i)).find(Lower(text)) != std::string::npos)
            chosen = i;
    return chosen;
}

// Dropouts the driver itself counted; -1 when it does not count them.
long long DriverDropouts(CQvAudioDriver* driver) {
    // Each driver type keeps its own counter; the cast selects the one that applies.
    if (auto* jack = dynamic_cast<CQvJackDriver*>(driver))
        return jack->GetXruns();
    if (auto* portAudio = dynamic_cast<CQvPortAudioDriver*>(driver))
        return portAudio->GetXruns();
    if (auto* pipeWire = dynamic_cast<CQvPipeWireDriver*>(driver))
        return pipeWire->GetDropouts();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    int rate = 44100;
    double runSeconds = 0.0;
    bool log = false;
    bool verbose = false;
    std::string text;
    bool haveText = false;
    // Options may come in any order; --rate and --run take the next argument as their value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--rate" || arg == "--run") {
            if (i + 1 >= argc)
                return Usage(arg + " needs a value");
            const std::string value = argv[++i];
            const char* end = value.data() + value.size();
            if (arg == "--rate") {
                const auto result = std::from_chars(value.data(), end, rate);
                if (result.ec != std::errc() || result.ptr != end || rate <= 0)
                    return Usage("--rate needs a whole number of Hz above 0, not '" + value + "'");
            } else {
                const auto result = std::from_chars(value.data(), end, runSeconds);
                if (result.ec != std::errc() || result.ptr != end || !std::isfinite(runSeconds) ||
                    runSeconds <= 0 || runSeconds > 3600)
                    return Usage("--run needs seconds above 0 and up to 3600, not '" + value + "'");
            }
        } else if (arg == "--log") {
            log = true;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else if (haveText) {
            return Usage("one DRIVER only, not '" + text + "' and '" + arg + "'");
        } else {
            text = arg;
            haveText = true;
        }
    }
    if (!verbose)
        CQvSoundLibraryMessages::Silence();

    // The user's own settings are read (buffer size, the simulated driver's files), never written.
    InitRegistry("Tessik Software\\ZAF");

    std::string name;
    {
        CQvDriverList list;
        if (!haveText) {
            ListDrivers(list, stdout);
            return 0;
        }
        const int index = FindDriver(list, text);
        if (index < 0) {
            std::fprintf(stderr, "zaf-devices: no driver is number '%s' or has it in its name\n",
                         text.c_str());
            ListDrivers(list, stderr);
            return 1;
        }
        name = list.GetDriverName(index);
    }

    SetLogConsoleEcho(true, log);
    CQvBasicAsio host(nullptr, rate, 0, true);
    // The host finds its driver by this text. Per the help, it takes the last driver whose name
    // contains the text, so another driver can still be loaded, which the name check below
    // reports.
    host.SetDriverText(name);
    host.SetProcessCallback(&CountSwitch, nullptr);
    host.MyLoadDriver();
    host.MyCreateBuffers();
    CQvAudioDriver* driver = host.GetDriver();
    // With no driver loaded, the tool exits with status 1 and prints no driver details.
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
    // Frames become milliseconds as frames times 1000 divided by the rate: 128 frames at 48000 Hz
    // is about 2.67 ms. The rate check avoids a division by zero.
    if (actualRate > 0)
        std::printf("Latency: in %ld frames (%.2f ms), out %ld frames (%.2f ms), round trip %ld "
                    "frames (%.2f ms) at %d Hz\n",
                    in, in * 1000.0 / actualRate, out, out * 1000.0 / actualRate, in + out,
                    (in + out) * 1000.0 / actualRate, actualRate);

    bool ok = true;
    if (driver->GetName() != name) {
        std::printf("Not the driver asked for: '%s' could not be used, '%s' runs instead\n",
                    name.c_str(), driver->GetName().c_str());
        ok = false;
    }
    if (actualRate != rate) {
        std::printf("The driver cannot run at %d Hz: it runs at %d Hz\n", rate, actualRate);
        ok = false;
    }
    // The driver's preferred size is tested here, not the buffer size the host reported.
    if (preferred != 64) {
        std::printf("The buffer is %ld samples, not the 64 the program needs\n", preferred);
        ok = false;
    }
    // The stream runs only when every check above passed.
    if (ok && runSeconds > 0) {
        host.MyStartAsioLoop();
        const long long start = NowNs();
        std::this_thread::sleep_for(std::chrono::duration<double>(runSeconds));
        const long long stop = NowNs();
        host.MyStopAsioLoop();
        const long long arrived = g_Switches.load();
        // Counted from the first buffer on, so the stream's start does not count as a loss.
        const long long first = g_FirstSwitchNs.load();
        // With no buffer at all, the whole sleep counts as the span.
        const double span = static_cast<double>(arrived > 0 ? stop - first : stop - start) / 1e9;
        const long long expected =
            bufferSize > 0 ? static_cast<long long>(std::floor(span * actualRate / bufferSize)) : 0;
        const long long missing = std::max(0LL, expected - arrived);
        const long long dropouts = DriverDropouts(driver);
        std::printf("Ran %.2f s: %lld of %lld expected buffers arrived", runSeconds, arrived,
                    expected);
        std::printf(" (%.0f frames per second in buffers of %d)",
                    span > 0 ? arrived * bufferSize / span : 0.0, bufferSize);
        if (dropouts >= 0)
            std::printf("; the driver reported %lld dropouts (xruns, or cycles the server ran "
                        "without ZAF)\n",
                        dropouts);
        else
            std::printf("; this driver counts no dropouts\n");
        // A device with no clock of its own (an ALSA plugin) delivers buffers as fast as the
        // program takes them: every time and every file would be wrong.
        if (arrived > expected + expected / 10 + 2) {
            std::printf("The device delivers far more buffers than real time allows: %lld "
                        "instead of %lld; it has no clock of its own and cannot be used\n",
                        arrived, expected);
            ok = false;
        }
        // One buffer may be on its way when the stream stops.
        if (arrived == 0 || missing > 1 || dropouts > 0) {
            std::printf("Buffers were lost: %lld missing, %lld dropouts\n", missing,
                        std::max(0LL, dropouts));
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
