// Run: build/bench/bench_machine_stalls [SECONDS]  (default 10)
// How long this machine takes the processor away from a thread that never waits: a busy loop
// reads the steady clock and counts the gaps between two readings. No program can keep a rhythm
// finer than these gaps, so they set the floor under the presentation benchmark's worst case.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    Clock::time_point last = Clock::now();
    int overOne = 0;
    int overFive = 0;
    double worst = 0.0;
    while (last < end) {
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - last).count();
        overOne += gap > 1.0;
        overFive += gap > 5.0;
        worst = std::max(worst, gap);
        last = now;
    }
    std::printf("busy loop for %d s: gaps over 1 ms %d, over 5 ms %d, worst %.3f ms\n", seconds,
                overOne, overFive, worst);
    return 0;
}
