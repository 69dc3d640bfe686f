// What a stamping peer has received, each with the moment it came: filled by
// the peer's own thread, waited on by the benchmark's.
#ifndef BENCH_BRIDGE_ARRIVAL_LOG_H
#define BENCH_BRIDGE_ARRIVAL_LOG_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace bridgebench {

template <typename Arrival>
class ArrivalLog {
public:
    void add(Arrival arrival) {
        std::lock_guard<std::mutex> guard(mutex_);
        arrivals_.push_back(std::move(arrival));
        arrived_.notify_all();
    }

    size_t mark() {
        std::lock_guard<std::mutex> guard(mutex_);
        return arrivals_.size();
    }

    // The first arrival from index `from` on that `matches`; false if none
    // came within the timeout.
    template <typename Match>
    bool waitFor(size_t from, Arrival& found, std::chrono::milliseconds timeout, Match matches) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] {
            for (; from < arrivals_.size(); ++from) {
                if (matches(arrivals_[from])) {
                    found = arrivals_[from];
                    return true;
                }
            }
            return false;
        });
    }

    template <typename Match>
    size_t count(Match matches) {
        std::lock_guard<std::mutex> guard(mutex_);
        size_t n = 0;
        for (const Arrival& a : arrivals_) n += matches(a);
        return n;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Arrival> arrivals_;
};

}  // namespace bridgebench

#endif
