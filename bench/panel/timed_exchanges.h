// CPU time of the main timer's exchanges inside the panel's process.
#ifndef BENCH_PANEL_TIMED_EXCHANGES_H
#define BENCH_PANEL_TIMED_EXCHANGES_H

#include <cstdint>

namespace panelbench {

struct ExchangeTally {
    std::int64_t cpuNs = 0;
    int count = 0;
};
ExchangeTally& exchangeTally();

}  // namespace panelbench

#endif
