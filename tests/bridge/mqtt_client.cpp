/*
 * Wraps libmosquitto, whose own network thread runs the callbacks, in calls a test can simply
 * block on. The callbacks append messages and acknowledged ids to two lists under mutex_ and
 * signal arrived_; the waiting methods search those lists under the same mutex. Nothing is removed
 * from either list, so an event that arrives before anyone waits for it is still found.
 */
#include "mqtt_client.h"

#include <mosquitto.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace bridgetest {

namespace {
constexpr auto kAckTimeout = std::chrono::seconds(10);

void libraryInit() {
    // A function-local static is initialised once even when several threads get here together, so
    // the library is set up a single time per process.
    static const int kOnce = [] { return mosquitto_lib_init(); }();
    (void)kOnce;
}

std::string clientId() {
    // A broker drops an existing connection when another arrives with the same id. The process id
    // separates test programs running side by side, the counter the clients within one.
    static std::atomic<int> next{0};
    return "bridge-test-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}
}  // namespace

MqttClient::MqttClient(int port, const std::string& username, const std::string& password) {
    libraryInit();
    mosq_ = mosquitto_new(clientId().c_str(), true, this);
    if (!mosq_) throw std::runtime_error("mosquitto_new");
    // The callbacks are in place before the connection and the network thread exist, so no event
    // can slip past them.
    mosquitto_message_callback_set(mosq_, &MqttClient::onMessage);
    mosquitto_subscribe_callback_set(mosq_, &MqttClient::onSubscribe);
    mosquitto_publish_callback_set(mosq_, &MqttClient::onPublish);
    if (!username.empty()) mosquitto_username_pw_set(mosq_, username.c_str(), password.c_str());
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
        // The destructor does not run when a constructor throws, so the handle has to be released
        // here.
        mosquitto_destroy(mosq_);
        throw std::runtime_error("cannot connect to the broker on port " + std::to_string(port));
    }
    mosquitto_loop_start(mosq_);
}

MqttClient::~MqttClient() {
    mosquitto_disconnect(mosq_);
    // With false the stop waits for the network thread to finish by itself, which the disconnect
    // before it brings about. Destroying the handle comes last because that thread uses it.
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* client = static_cast<MqttClient*>(self);
    // The library frees its message after the callback returns, so topic and payload are copied.
    // The payload is taken by length and may hold NULs.
    Message message{m->topic, std::string(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen)),
                    m->retain};
    std::lock_guard<std::mutex> guard(client->mutex_);
    client->messages_.push_back(std::move(message));
    client->arrived_.notify_all();
}

void MqttClient::onSubscribe(mosquitto*, void* self, int mid, int, const int*) {
    auto* client = static_cast<MqttClient*>(self);
    std::lock_guard<std::mutex> guard(client->mutex_);
    client->acknowledged_.push_back(mid);
    client->arrived_.notify_all();
}

// At QoS 1 this fires when the broker's acknowledgement arrives; both kinds of id go into the one
// list that waitAcknowledged() searches.
void MqttClient::onPublish(mosquitto*, void* self, int mid) { onSubscribe(nullptr, self, mid, 0, nullptr); }

void MqttClient::waitAcknowledged(int mid, const char* what) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The acknowledgement may come before this wait begins; the predicate is tested first, so it
    // then returns at once.
    const bool done = arrived_.wait_for(lock, kAckTimeout, [&] {
        return std::find(acknowledged_.begin(), acknowledged_.end(), mid) != acknowledged_.end();
    });
    if (!done) throw std::runtime_error(std::string("the broker did not confirm the ") + what);
}

void MqttClient::subscribe(const std::string& filter) {
    int mid = 0;
    if (mosquitto_subscribe(mosq_, &mid, filter.c_str(), 1) != MOSQ_ERR_SUCCESS) {
        throw std::runtime_error("cannot subscribe to " + filter);
    }
    waitAcknowledged(mid, "subscription");
}

void MqttClient::publish(const std::string& topic, const std::string& payload, bool retain) {
    int mid = 0;
    if (mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain) !=
        MOSQ_ERR_SUCCESS) {
        throw std::runtime_error("cannot publish to " + topic);
    }
    waitAcknowledged(mid, "publication");
}

size_t MqttClient::mark() {
    std::lock_guard<std::mutex> guard(mutex_);
    // With three messages stored this gives 3, the index the next arrival will take.
    return messages_.size();
}

std::optional<Message> MqttClient::waitFor(const std::string& topic, const std::function<bool(const Message&)>& accept,
                                           size_t from, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Message> found;
    arrived_.wait_for(lock, timeout, [&] {
        // `from` keeps its place between wake-ups, so no message is offered to `accept` twice.
        // `accept` runs with mutex_ held and must not call back into this client, or it would
        // deadlock.
        for (; from < messages_.size(); ++from) {
            if (messages_[from].topic == topic && accept(messages_[from])) {
                found = messages_[from];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<Message> MqttClient::waitForPayload(const std::string& topic, const std::string& payload, size_t from,
                                                  std::chrono::milliseconds timeout) {
    return waitFor(
        topic, [&](const Message& m) { return m.payload == payload; }, from, timeout);
}

std::optional<Message> MqttClient::latest(const std::string& topic) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Searched from the newest end, so the first match is the latest.
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
        if (it->topic == topic) return *it;
    }
    return std::nullopt;
}

std::vector<Message> MqttClient::received() {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
}

}  // namespace bridgetest
