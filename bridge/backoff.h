// Waits between reconnect attempts: from `first`, doubling, up to `ceiling`.
#ifndef KORVEL_MQTT_BACKOFF_H
#define KORVEL_MQTT_BACKOFF_H

#include <algorithm>
#include <chrono>

namespace korvelmqtt {

class Backoff {
public:
    using Duration = std::chrono::steady_clock::duration;
    Backoff(Duration first, Duration ceiling) : first_(first), ceiling_(std::max(first, ceiling)), next_(first) {}

    Duration next() {
        const Duration now = next_;
        next_ = std::min(next_ * 2, ceiling_);
        return now;
    }
    void reset() { next_ = first_; }

private:
    Duration first_;
    Duration ceiling_;
    Duration next_;
};

}  // namespace korvelmqtt

#endif
