// A stand-in supply on 127.0.0.1 that answers every query as a QRV would
// (identity, ratings and soft limits, "0, No Error", zeros) and notes the moment each line
// arrives on the benchmark's own monotonic clock, so the time from a request
// to the line at the supply is measured without a second clock.
#ifndef BENCH_BRIDGE_STAMPING_SUPPLY_H
#define BENCH_BRIDGE_STAMPING_SUPPLY_H

#include "arrival_log.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace bridgebench {

class StampingSupply {
public:
    using Clock = std::chrono::steady_clock;
    struct Arrival {
        std::string line;  // without its terminator
        Clock::time_point at;
    };

    StampingSupply();
    ~StampingSupply();
    StampingSupply(const StampingSupply&) = delete;
    StampingSupply& operator=(const StampingSupply&) = delete;

    std::string tcpResource() const;
    size_t mark();
    // The first line from index `from` on that starts with `prefix`; false if
    // none arrived within the timeout.
    bool waitFor(const std::string& prefix, size_t from, Arrival& found,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Lines so far that start with `prefix`.
    size_t count(const std::string& prefix);

private:
    void run();
    std::string answer(const std::string& line) const;

    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    ArrivalLog<Arrival> log_;
    std::thread thread_;
};

}  // namespace bridgebench

#endif
