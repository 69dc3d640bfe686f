/*
 * Records when messages on one topic reach this process, so that a benchmark can look an arrival
 * up by its payload. The constructor connects, starts libmosquitto's network thread and blocks
 * until the broker acknowledges the subscription. That thread then runs onMessage, which appends
 * to log_, while the caller takes a mark, publishes, and calls waitFor from that mark. mutex_ and
 * changed_ serve only the subscribed_ handshake.
 */
#include "stamping_subscriber.h"

#include <mosquitto.h>

#include <unistd.h>

#include <stdexcept>

namespace bridgebench {

StampingSubscriber::StampingSubscriber(int port, const std::string& topic) {
    mosquitto_lib_init();
    // A broker drops a client when another connects under its id; the pid keeps benchmark
    // processes apart.
    const std::string id = "bridge-bench-floor-" + std::to_string(::getpid());
    mosq_ = mosquitto_new(id.c_str(), true, this);
    if (!mosq_) throw std::runtime_error("floor subscriber: mosquitto_new");
    mosquitto_message_callback_set(mosq_, &StampingSubscriber::onMessage);
    mosquitto_subscribe_callback_set(mosq_, &StampingSubscriber::onSubscribe);
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS ||
        mosquitto_subscribe(mosq_, nullptr, topic.c_str(), 1) != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq_);
        throw std::runtime_error("floor subscriber: cannot subscribe on port " + std::to_string(port));
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return subscribed_; })) {
        // The network thread may be waiting for this mutex in onSubscribe, and stopping the loop
        // joins that thread, so holding the lock here could deadlock.
        lock.unlock();
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
        throw std::runtime_error("floor subscriber: the broker did not confirm the subscription");
    }
}

StampingSubscriber::~StampingSubscriber() {
    // Disconnecting comes first because an unforced loop stop waits for the network thread, which
    // ends only after a disconnect.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void StampingSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    // Read before the payload is copied, so the copy stays out of the measured time.
    const auto at = Clock::now();
    auto* me = static_cast<StampingSubscriber*>(self);
    std::string payload(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
    me->log_.add({std::move(payload), at});
}

void StampingSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* me = static_cast<StampingSubscriber*>(self);
    std::lock_guard<std::mutex> guard(me->mutex_);
    me->subscribed_ = true;
    me->changed_.notify_all();
}

size_t StampingSubscriber::mark() { return log_.mark(); }

bool StampingSubscriber::waitFor(const std::string& payload, size_t from, Arrival& found,
                                 std::chrono::milliseconds timeout) {
    return log_.waitFor(from, found, timeout, [&](const Arrival& a) { return a.payload == payload; });
}

}  // namespace bridgebench
