// The timer's five queries, timed where the panel makes them. The program's
// calls bind to these definitions (the executable's own symbols come before
// the library's), which measure the thread's CPU time around the library's
// function, found behind them with dlsym(RTLD_NEXT). So the cost of an
// exchange is measured as the panel pays it: after 0.1 s of idling, caches
// cold, not in a tight loop.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "korvel.h"
#include "timed_exchanges.h"

namespace panelbench {

ExchangeTally& exchangeTally() {
    static ExchangeTally tally;
    return tally;
}

}  // namespace panelbench

namespace {

std::int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

template <class Fn>
Fn library(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr, "bench-panel-child: %s not found in the driver\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(found);
}

template <class Fn, class... Args>
ViStatus timed(Fn fn, Args... args) {
    const std::int64_t before = threadCpuNs();
    const ViStatus status = fn(args...);
    panelbench::exchangeTally().cpuNs += threadCpuNs() - before;
    ++panelbench::exchangeTally().count;
    return status;
}

}  // namespace

#define TIMED_QUERY(name, Out)                                                  \
    extern "C" ViStatus name(ViSession vi, Out* out) {                          \
        static const auto real = library<ViStatus (*)(ViSession, Out*)>(#name); \
        return timed(real, vi, out);                                            \
    }

TIMED_QUERY(KORVEL_MeasureDCVolt, ViReal64)
TIMED_QUERY(KORVEL_MeasureDCCurr, ViReal64)
TIMED_QUERY(KORVEL_OutputVoltQuery, ViReal64)
TIMED_QUERY(KORVEL_OutputCurrQuery, ViReal64)
TIMED_QUERY(KORVEL_ModeQuery, ViInt16)
