// What the front-panel benchmark's child programs tell the parent on their
// standard output, one fact a line:
//
//   shown <ns>          CLOCK_MONOTONIC when the window was first painted
//   shown-cpu <ns>      the child's own CPU time (user+sys) at that moment
//   shown-switches <n>  its context switches (all threads) until then
//   size <w> <h>        the window's size, for the bare baseline to match
//   ticks <n>           main-timer ticks delivered before quitting
//   tick-cpu <ns>       CPU time spent delivering them (the panel only)
//   exchanges <n>       the timer's queries made (the panel only)
//   exchange-cpu <ns>   CPU time spent in them, within the tick's
//   paints <n>          widgets' paint events after the first paint
//   handovers-shown <n> toolkit calls the program's thread handed to the
//                       window's until then (0 on a single thread)
//   window-cpu-shown <ns>, program-cpu-shown <ns>
//                       each thread's own CPU time when the window was first
//                       painted (the program's 0 on a single thread)
//   window-cpu <ns>, program-cpu <ns>
//                       the same at the end
//
// The monotonic clock is system-wide, so the parent subtracts its own
// reading taken just before it started the child.
#ifndef BENCH_PANEL_CHILD_PROTOCOL_H
#define BENCH_PANEL_CHILD_PROTOCOL_H

#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <cstdio>

namespace panelbench {

inline std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline std::int64_t ownCpuNs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval& tv) { return static_cast<std::int64_t>(tv.tv_sec) * 1000000000 + tv.tv_usec * 1000; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

inline long ownSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

inline void reportShown(int width, int height) {
    const std::int64_t at = monotonicNs();
    std::printf("shown %lld\nshown-cpu %lld\nshown-switches %ld\nsize %d %d\n", static_cast<long long>(at),
                static_cast<long long>(ownCpuNs()), ownSwitches(), width, height);
    std::fflush(stdout);
}

// The main timer's period; the baseline stays up as long as the ticks take.
constexpr int kTickMs = 100;

}  // namespace panelbench

#endif
