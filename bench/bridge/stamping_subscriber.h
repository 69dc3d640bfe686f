// The floor for a /set: a bare libmosquitto subscriber on the same broker,
// with the same QoS and the same kind of network thread as the bridge, that
// notes the moment each message reaches its callback on the benchmark's own
// monotonic clock. Publish-to-callback here is what the broker alone costs.
#ifndef BENCH_BRIDGE_STAMPING_SUBSCRIBER_H
#define BENCH_BRIDGE_STAMPING_SUBSCRIBER_H

#include "arrival_log.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace bridgebench {

class StampingSubscriber {
public:
    using Clock = std::chrono::steady_clock;
    struct Arrival {
        std::string payload;
        Clock::time_point at;
    };

    // Connected and subscribed to `topic` (QoS 1, confirmed) on return.
    StampingSubscriber(int port, const std::string& topic);
    ~StampingSubscriber();
    StampingSubscriber(const StampingSubscriber&) = delete;
    StampingSubscriber& operator=(const StampingSubscriber&) = delete;

    size_t mark();
    // The first message from index `from` on with this payload; false if none
    // came within the timeout.
    bool waitFor(const std::string& payload, size_t from, Arrival& found,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onSubscribe(mosquitto*, void* self, int mid, int, const int*);

    mosquitto* mosq_ = nullptr;
    ArrivalLog<Arrival> log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool subscribed_ = false;
};

}  // namespace bridgebench

#endif
