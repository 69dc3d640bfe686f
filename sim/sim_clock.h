#ifndef QRVSIM_SIM_CLOCK_H
#define QRVSIM_SIM_CLOCK_H

#include <chrono>

namespace qrvsim {

// The supply's notion of time: the monotonic clock plus whatever a test has
// skipped ahead, so ramps and protection delays can be exercised without waiting.
class SimClock {
public:
    SimClock() : origin_(std::chrono::steady_clock::now()) {}

    double now() const {
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - origin_;
        return elapsed.count() + advanced_;
    }
    void advance(double seconds) { advanced_ += seconds; }
    double advanced() const { return advanced_; }

private:
    std::chrono::steady_clock::time_point origin_;
    double advanced_ = 0.0;
};

}  // namespace qrvsim

#endif
