// Texts stamped as they arrive on one thread (a network callback, a server
// loop) and waited for on another, the benchmark's, on its own monotonic
// clock.
#ifndef BENCH_BRIDGE_ARRIVAL_LOG_H
#define BENCH_BRIDGE_ARRIVAL_LOG_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace bridgebench {

class ArrivalLog {
public:
    using Clock = std::chrono::steady_clock;
    struct Arrival {
        std::string text;
        Clock::time_point at;
    };
    using Match = std::function<bool(const std::string&)>;

    void add(std::string text, Clock::time_point at) {
        std::lock_guard<std::mutex> guard(mutex_);
        arrivals_.push_back({std::move(text), at});
        arrived_.notify_all();
    }

    // Where the next arrival will stand: taken before a request, so that what
    // the request causes is told from what came earlier.
    size_t mark() {
        std::lock_guard<std::mutex> guard(mutex_);
        return arrivals_.size();
    }

    // The first arrival from index `from` on that matches; false if none came
    // within the timeout.
    bool waitFor(const Match& matches, size_t from, Arrival& found, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] {
            for (; from < arrivals_.size(); ++from) {
                if (matches(arrivals_[from].text)) {
                    found = arrivals_[from];
                    return true;
                }
            }
            return false;
        });
    }

    size_t count(const Match& matches) {
        std::lock_guard<std::mutex> guard(mutex_);
        size_t n = 0;
        for (const Arrival& a : arrivals_) n += matches(a.text);
        return n;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Arrival> arrivals_;
};

}  // namespace bridgebench

#endif
