#include "mqtt_link.h"

#include <mosquitto.h>

#include <chrono>
#include <stdexcept>

#include "backoff.h"
#include "log.h"

namespace korvelmqtt {

namespace {

constexpr int kQos = 1;
constexpr auto kFirstRetry = std::chrono::milliseconds(500);
constexpr auto kRetryCeiling = std::chrono::seconds(30);
constexpr auto kGoodbyeTimeout = std::chrono::seconds(2);
constexpr int kLoopTimeoutMs = 200;

void libraryInit() {
    static const int kOnce = [] {
        mosquitto_lib_init();
        return 0;
    }();
    (void)kOnce;
}

}  // namespace

MqttLink::MqttLink(const BrokerConfig& broker, std::string deviceTopic, std::string deviceName, std::string password,
                   CommandSink sink)
    : broker_(broker),
      deviceTopic_(std::move(deviceTopic)),
      stateTopic_(deviceTopic_ + "/$state"),
      setFilter_(deviceTopic_ + "/+/+/set"),
      sink_(std::move(sink)) {
    libraryInit();
    mosq_ = mosquitto_new(broker_.clientId.c_str(), true, this);
    if (!mosq_) throw std::runtime_error("cannot create the MQTT client");
    // Workers publish from their own threads while this link's thread runs
    // the network loop.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, &MqttLink::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttLink::onDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttLink::onMessage);
    mosquitto_publish_callback_set(mosq_, &MqttLink::onPublish);

    const char lost[] = "lost";
    if (mosquitto_will_set(mosq_, stateTopic_.c_str(), sizeof lost - 1, lost, kQos, true) != MOSQ_ERR_SUCCESS) {
        throw std::runtime_error("cannot set the last will");
    }
    if (!broker_.username.empty()) {
        const int rc =
            mosquitto_username_pw_set(mosq_, broker_.username.c_str(), password.empty() ? nullptr : password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error("cannot set the broker credentials");
    }
    if (broker_.tls) {
        const TlsConfig& tls = *broker_.tls;
        const int rc =
            mosquitto_tls_set(mosq_, tls.caFile.c_str(), nullptr, tls.certFile.empty() ? nullptr : tls.certFile.c_str(),
                              tls.keyFile.empty() ? nullptr : tls.keyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error(std::string("TLS set-up: ") + mosquitto_strerror(rc));
    }
    retained_[deviceTopic_ + "/$homie"] = "4.0.0";
    retained_[deviceTopic_ + "/$name"] = std::move(deviceName);
}

MqttLink::~MqttLink() {
    stop();
    mosquitto_destroy(mosq_);
}

void MqttLink::start() {
    running_ = true;
    thread_ = std::thread([this] { loop(); });
}

void MqttLink::stop() {
    if (!thread_.joinable()) return;
    leaving_ = true;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (connected_) {
            int mid = 0;
            const char word[] = "disconnected";
            if (mosquitto_publish(mosq_, &mid, stateTopic_.c_str(), sizeof word - 1, word, kQos, true) ==
                MOSQ_ERR_SUCCESS) {
                awaitedMid_ = mid;
                changed_.wait_for(lock, kGoodbyeTimeout, [this] { return awaitedDelivered_ || !connected_; });
            }
            mosquitto_disconnect(mosq_);
            changed_.wait_for(lock, kGoodbyeTimeout, [this] { return disconnected_ || !connected_; });
        }
        running_ = false;
        changed_.notify_all();
    }
    thread_.join();
}

int MqttLink::publishLocked(const std::string& topic, const std::string& payload) {
    return mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos,
                             true);
}

void MqttLink::retain(const std::string& topic, const std::string& payload, bool always) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto [it, inserted] = retained_.try_emplace(topic, payload);
    if (!inserted) {
        if (it->second == payload && !always) return;
        it->second = payload;
    }
    // While disconnected the store alone keeps it; the reconnect publishes it.
    if (connected_) publishLocked(topic, payload);
}

void MqttLink::onConnect(mosquitto*, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    if (rc != 0) {
        logLine(std::string("the broker refused the connection: ") + mosquitto_connack_string(rc));
        return;
    }
    std::lock_guard<std::mutex> guard(link->mutex_);
    link->connected_ = true;
    link->disconnected_ = false;
    // A device being described says "init" until its description is complete.
    link->publishLocked(link->stateTopic_, "init");
    for (const auto& [topic, payload] : link->retained_) link->publishLocked(topic, payload);
    mosquitto_subscribe(link->mosq_, nullptr, link->setFilter_.c_str(), kQos);
    link->publishLocked(link->stateTopic_, "ready");
    logLine("connected to the broker at " + link->broker_.host + ":" + std::to_string(link->broker_.port));
    link->changed_.notify_all();
}

void MqttLink::onDisconnect(mosquitto*, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard<std::mutex> guard(link->mutex_);
    if (link->connected_ && rc != 0) logLine("lost the broker; reconnecting");
    link->connected_ = false;
    link->disconnected_ = true;
    link->changed_.notify_all();
}

void MqttLink::onPublish(mosquitto*, void* self, int mid) {
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard<std::mutex> guard(link->mutex_);
    if (mid == link->awaitedMid_) {
        link->awaitedDelivered_ = true;
        link->changed_.notify_all();
    }
}

void MqttLink::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* link = static_cast<MqttLink*>(self);
    // <device topic>/<node>/<property>/set, as the subscription guarantees.
    const std::string topic(message->topic);
    const size_t start = link->deviceTopic_.size() + 1;
    const size_t slash = topic.find('/', start);
    const size_t end = topic.rfind('/');
    if (topic.size() <= start || slash == std::string::npos || end <= slash) return;
    std::string payload(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
    link->sink_(topic.substr(start, slash - start), topic.substr(slash + 1, end - slash - 1), std::move(payload),
                message->retain);
}

void MqttLink::sleepUnlessStopping(std::chrono::steady_clock::duration wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return !running_; });
}

void MqttLink::loop() {
    Backoff backoff(kFirstRetry, kRetryCeiling);
    bool needConnect = true;
    bool sessionUp = false;
    std::string lastFailure;
    while (running_) {
        if (leaving_ && (needConnect || !connected())) {
            sleepUnlessStopping(std::chrono::milliseconds(20));
            continue;
        }
        if (needConnect) {
            // Asynchronous, so a broker host that swallows the connection attempt
            // cannot hold up a stop; the loop below finishes the connect.
            const int rc = mosquitto_connect_async(mosq_, broker_.host.c_str(), broker_.port, broker_.keepaliveSeconds);
            if (rc != MOSQ_ERR_SUCCESS) {
                const std::string failure = std::string("cannot reach the broker at ") + broker_.host + ":" +
                                            std::to_string(broker_.port) + ": " + mosquitto_strerror(rc);
                if (failure != lastFailure) logLine(failure);
                lastFailure = failure;
                sleepUnlessStopping(backoff.next());
                continue;
            }
            needConnect = false;
        }
        const int rc = mosquitto_loop(mosq_, kLoopTimeoutMs, 1);
        if (rc == MOSQ_ERR_SUCCESS) {
            if (connected()) {
                backoff.reset();
                lastFailure.clear();
                sessionUp = true;
            }
            continue;
        }
        if (!running_) break;
        // A connection that never came up is worth a line (once per kind of
        // failure); one that broke has been reported by onDisconnect.
        if (!sessionUp) {
            const std::string failure = std::string("cannot reach the broker at ") + broker_.host + ":" +
                                        std::to_string(broker_.port) + ": " + mosquitto_strerror(rc);
            if (failure != lastFailure) logLine(failure);
            lastFailure = failure;
        }
        sessionUp = false;
        needConnect = true;
        sleepUnlessStopping(backoff.next());
    }
}

bool MqttLink::connected() {
    std::lock_guard<std::mutex> guard(mutex_);
    return connected_;
}

}  // namespace korvelmqtt
