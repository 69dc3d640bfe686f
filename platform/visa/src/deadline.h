// A point in time on the monotonic clock, from a VISA timeout in milliseconds.
#ifndef KVISA_DEADLINE_H
#define KVISA_DEADLINE_H

#include <chrono>
#include <climits>

#include "kvisa.h"

namespace kvisa {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // `abortFd`, where given, cuts every wait on this deadline short once it
    // becomes readable (the session's viTerminate descriptor).
    explicit Deadline(ViUInt32 timeoutMs, int abortFd = -1)
        : infinite_(timeoutMs == VI_TMO_INFINITE),
          at_(Clock::now() + std::chrono::milliseconds(infinite_ ? 0 : timeoutMs)),
          abortFd_(abortFd) {}

    int abortFd() const { return abortFd_; }

    // The same point in time moved later by `extra`, cut short by `abortFd`
    // instead (-1: by nothing).
    Deadline extended(Clock::duration extra, int abortFd) const {
        Deadline d = *this;
        if (!infinite_) d.at_ += extra;
        d.abortFd_ = abortFd;
        return d;
    }

    bool infinite() const { return infinite_; }
    bool expired() const { return !infinite_ && Clock::now() >= at_; }

    // Milliseconds for poll(): -1 waits for ever, 0 only looks. Rounded up so
    // that a wait never ends just before the deadline and spins on poll(0).
    int pollMs() const {
        if (infinite_) return -1;
        const auto left = at_ - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }

    // Time left, for waits that are not poll() (the lock backoff).
    Clock::duration left() const {
        if (infinite_) return Clock::duration::max();
        const auto l = at_ - Clock::now();
        return l < Clock::duration::zero() ? Clock::duration::zero() : l;
    }

private:
    bool infinite_;
    Clock::time_point at_;
    int abortFd_;
};

}  // namespace kvisa

#endif
