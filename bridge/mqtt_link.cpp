#include "mqtt_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include "backoff.h"
#include "log.h"

namespace korvelmqtt {

namespace {

constexpr int kQos = 1;
constexpr auto kFirstRetry = std::chrono::milliseconds(500);
constexpr auto kRetryCeiling = std::chrono::seconds(30);
// Only a connection that lasted this long starts the backoff afresh: a broker
// that accepts and then drops the bridge (or a twin taking its client id)
// must not be hammered. Twice the ceiling, so twins stay at the ceiling.
constexpr auto kSteadyConnection = std::chrono::seconds(60);
constexpr auto kGoodbyeTimeout = std::chrono::seconds(2);
constexpr int kLoopTimeoutMs = 200;

void libraryInit() {
    static const int kOnce = [] {
        mosquitto_lib_init();
        return 0;
    }();
    (void)kOnce;
}

constexpr const char* kInstanceProperty = "korvel-mqtt-instance";

std::string newInstance() {
    std::random_device random;
    char text[24];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return text;
}

// A property list with this run's mark; the caller frees it or hands it on.
mosquitto_property* instanceMark(const std::string& instance) {
    mosquitto_property* properties = nullptr;
    mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, kInstanceProperty, instance.c_str());
    return properties;
}

std::string secondsText(std::chrono::steady_clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(d).count());
    return text;
}

}  // namespace

MqttLink::MqttLink(const BrokerConfig& broker, std::string deviceTopic, std::string deviceName, std::string password,
                   CommandSink sink)
    : broker_(broker),
      deviceTopic_(std::move(deviceTopic)),
      stateTopic_(deviceTopic_ + "/$state"),
      setFilter_(deviceTopic_ + "/+/+/set"),
      password_(std::move(password)),
      instance_(newInstance()),
      sink_(std::move(sink)) {
    libraryInit();
    // Set up once here so that a faulty TLS file stops the start.
    mosq_ = newClient();
    retained_[deviceTopic_ + "/$homie"] = "4.0.0";
    retained_[deviceTopic_ + "/$name"] = std::move(deviceName);
}

MqttLink::~MqttLink() {
    stop();
    mosquitto_destroy(mosq_);
}

mosquitto* MqttLink::newClient() {
    mosquitto* mosq = mosquitto_new(broker_.clientId.c_str(), true, this);
    if (!mosq) throw std::runtime_error("cannot create the MQTT client");
    struct Guard {
        mosquitto* mosq;
        ~Guard() {
            if (mosq) mosquitto_destroy(mosq);
        }
    } guard{mosq};
    // MQTT 5: the broker says why it refuses or ends a connection, and that
    // another client took the client id over.
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Workers publish from their own threads while this link's thread runs
    // the network loop.
    mosquitto_threaded_set(mosq, true);
    mosquitto_connect_v5_callback_set(mosq, &MqttLink::onConnect);
    mosquitto_disconnect_v5_callback_set(mosq, &MqttLink::onDisconnect);
    mosquitto_subscribe_v5_callback_set(mosq, &MqttLink::onSubscribe);
    mosquitto_message_v5_callback_set(mosq, &MqttLink::onMessage);
    mosquitto_publish_callback_set(mosq, &MqttLink::onPublish);
    mosquitto_log_callback_set(mosq, &MqttLink::onLibraryLog);

    const char lost[] = "lost";
    mosquitto_property* mark = instanceMark(instance_);
    // The library keeps the properties once it has taken the will.
    if (mosquitto_will_set_v5(mosq, stateTopic_.c_str(), sizeof lost - 1, lost, kQos, true, mark) != MOSQ_ERR_SUCCESS) {
        mosquitto_property_free_all(&mark);
        throw std::runtime_error("cannot set the last will");
    }
    if (!broker_.username.empty()) {
        const int rc =
            mosquitto_username_pw_set(mosq, broker_.username.c_str(), password_.empty() ? nullptr : password_.c_str());
        if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error("cannot set the broker credentials");
    }
    if (broker_.tls) {
        const TlsConfig& tls = *broker_.tls;
        const int rc =
            mosquitto_tls_set(mosq, tls.caFile.c_str(), nullptr, tls.certFile.empty() ? nullptr : tls.certFile.c_str(),
                              tls.keyFile.empty() ? nullptr : tls.keyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error(std::string("TLS set-up: ") + mosquitto_strerror(rc));
    }
    guard.mosq = nullptr;
    return mosq;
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
            if (publishStateLocked("disconnected", &mid) == MOSQ_ERR_SUCCESS) {
                awaitedMid_ = mid;
                changed_.wait_for(lock, kGoodbyeTimeout, [this] { return awaitedDelivered_ || !connected_; });
            }
            mosquitto_disconnect(mosq_);
            changed_.wait_for(lock, kGoodbyeTimeout, [this] { return sessionOver_ || !connected_; });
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

int MqttLink::publishStateLocked(const char* word, int* mid) {
    mosquitto_property* mark = instanceMark(instance_);
    const int rc = mosquitto_publish_v5(mosq_, mid, stateTopic_.c_str(), static_cast<int>(std::strlen(word)), word,
                                        kQos, true, mark);
    mosquitto_property_free_all(&mark);
    return rc;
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

void MqttLink::onConnect(mosquitto*, void* self, int rc, int, const mosquitto_property*) {
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard<std::mutex> guard(link->mutex_);
    if (rc != 0) {
        link->refusal_ = std::string("the broker refused the connection: ") + mosquitto_reason_string(rc);
        link->sessionOver_ = true;
        link->changed_.notify_all();
        return;
    }
    link->connected_ = true;
    link->connectedAt_ = Clock::now();
    // Before "init" below: what the broker holds now is what came before.
    mosquitto_subscribe(link->mosq_, nullptr, link->stateTopic_.c_str(), kQos);
    // A device being described says "init" until its description is complete
    // and the broker has granted the subscription its commands come by.
    link->publishStateLocked("init");
    for (const auto& [topic, payload] : link->retained_) link->publishLocked(topic, payload);
    int mid = -1;
    if (mosquitto_subscribe(link->mosq_, &mid, link->setFilter_.c_str(), kQos) == MOSQ_ERR_SUCCESS) {
        link->subscribeMid_ = mid;
    }
    link->changed_.notify_all();
}

void MqttLink::onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted, const mosquitto_property*) {
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard<std::mutex> guard(link->mutex_);
    if (mid != link->subscribeMid_) return;
    const std::string where = link->broker_.host + ":" + std::to_string(link->broker_.port);
    if (count < 1 || granted[0] >= 0x80) {
        // Readings still flow, but no command can arrive: the device says so
        // rather than look healthy. Homie's "alert" asks for a person.
        link->publishStateLocked("alert");
        logLine("the broker at " + where + " refused the subscription to " + link->setFilter_ + " (" +
                mosquitto_reason_string(count < 1 ? MQTT_RC_UNSPECIFIED : granted[0]) +
                "): no command can reach the bridge; $state is alert");
        return;
    }
    link->publishStateLocked("ready");
    link->lastFailure_.clear();
    link->afterDrop_ = false;
    logLine("connected to the broker at " + where);
}

void MqttLink::onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard<std::mutex> guard(link->mutex_);
    if (rc == MQTT_RC_SESSION_TAKEN_OVER) {
        link->takenOver_ = true;
    } else if (rc >= 0x80 && link->refusal_.empty()) {
        link->refusal_ = std::string("the broker ended the connection: ") + mosquitto_reason_string(rc);
    }
    link->connected_ = false;
    link->sessionOver_ = true;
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

void MqttLink::onLibraryLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || !text) return;
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard<std::mutex> guard(link->mutex_);
    link->libraryError_ = text;
}

void MqttLink::noticeTwinLocked(const mosquitto_message* message, const mosquitto_property* properties) {
    if (!message->retain || !afterDrop_ || twinSaid_) return;
    char* name = nullptr;
    char* value = nullptr;
    if (!mosquitto_property_read_string_pair(properties, MQTT_PROP_USER_PROPERTY, &name, &value, false)) return;
    const bool foreign = std::strcmp(name, kInstanceProperty) == 0 && instance_ != value;
    std::free(name);
    std::free(value);
    if (!foreign) return;
    twinSaid_ = true;
    logLine("another bridge took client id '" + broker_.clientId + "' and published " + stateTopic_ +
            " while this one was away (a second bridge with this client-id?)");
}

void MqttLink::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                         const mosquitto_property* properties) {
    auto* link = static_cast<MqttLink*>(self);
    if (link->stateTopic_ == message->topic) {
        std::lock_guard<std::mutex> guard(link->mutex_);
        link->noticeTwinLocked(message, properties);
        return;
    }
    // <device topic>/<node>/<property>/set, as the subscription guarantees.
    const std::string topic(message->topic);
    const size_t start = link->deviceTopic_.size() + 1;
    const size_t slash = topic.find('/', start);
    const size_t end = topic.rfind('/');
    if (topic.size() <= start || slash == std::string::npos || end <= slash) return;
    // Not copied here: the sink checks the size before it keeps anything.
    const std::string_view payload(static_cast<const char*>(message->payload),
                                   static_cast<size_t>(message->payloadlen));
    link->sink_(topic.substr(start, slash - start), topic.substr(slash + 1, end - slash - 1), payload, message->retain);
}

void MqttLink::sleepUnlessStopping(Clock::duration wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return !running_; });
}

void MqttLink::reportFailure(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (text == lastFailure_) return;
    lastFailure_ = text;
    logLine(text);
}

bool MqttLink::sessionOver() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sessionOver_;
}

std::string MqttLink::endingLocked(int loopStatus) {
    if (!refusal_.empty()) return refusal_;
    std::string text = std::string("cannot reach the broker at ") + broker_.host + ":" + std::to_string(broker_.port);
    if (loopStatus != MOSQ_ERR_SUCCESS) text += std::string(": ") + mosquitto_strerror(loopStatus);
    // The library's own line says which TLS check failed.
    if (loopStatus == MOSQ_ERR_TLS && !libraryError_.empty()) {
        text += " (" + libraryError_ + ")";
        // A plain listener hangs up on the TLS greeting, or answers in plain text.
        if (libraryError_.find("eof") != std::string::npos ||
            libraryError_.find("version number") != std::string::npos) {
            text += ": is that port a TLS listener?";
        }
    }
    return text;
}

void MqttLink::loop() {
    Backoff backoff(kFirstRetry, kRetryCeiling);
    bool attempting = false;
    while (running_) {
        // Leaving: only a live connection is served, for the goodbye to go out.
        if (leaving_ && (!attempting || sessionOver())) {
            sleepUnlessStopping(std::chrono::milliseconds(20));
            continue;
        }
        if (!attempting) {
            int rc = MOSQ_ERR_SUCCESS;
            std::string failure;
            // Set up outside the lock: the library holds its callback lock
            // while it calls back, and the callbacks take this one.
            mosquitto* fresh = nullptr;
            try {
                fresh = newClient();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            mosquitto* old = nullptr;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                if (fresh) {
                    old = mosq_;
                    mosq_ = fresh;
                }
                connected_ = false;
                sessionOver_ = false;
                takenOver_ = false;
                refusal_.clear();
                libraryError_.clear();
                subscribeMid_ = -1;
            }
            // No other thread reaches the old client any more.
            if (old) mosquitto_destroy(old);
            // Asynchronous, so a broker host that swallows the connection
            // attempt cannot hold up a stop; the loop below finishes it. Not
            // under the lock: the library's callbacks take it.
            if (failure.empty()) {
                rc = mosquitto_connect_async(mosq_, broker_.host.c_str(), broker_.port, broker_.keepaliveSeconds);
                std::lock_guard<std::mutex> guard(mutex_);
                if (rc != MOSQ_ERR_SUCCESS) failure = endingLocked(rc);
            }
            if (!failure.empty()) {
                reportFailure(failure);
                sleepUnlessStopping(backoff.next());
                continue;
            }
            attempting = true;
        }
        const int rc = mosquitto_loop(mosq_, kLoopTimeoutMs, 1);
        if (rc == MOSQ_ERR_SUCCESS && !sessionOver()) continue;
        if (!running_ || leaving_) continue;
        attempting = false;

        std::unique_lock<std::mutex> lock(mutex_);
        const bool wasConnected = connectedAt_ != Clock::time_point{};
        if (wasConnected && Clock::now() - connectedAt_ >= kSteadyConnection) backoff.reset();
        connectedAt_ = {};
        connected_ = false;
        if (wasConnected) afterDrop_ = true;
        const std::string ending = endingLocked(rc);
        const bool takenOver = takenOver_;
        if (takenOver) twinSaid_ = true;
        lock.unlock();

        const Clock::duration wait = backoff.next();
        if (takenOver) {
            // Said every time: a twin bridge is a fault someone has to fix.
            logLine("the broker gave client id '" + broker_.clientId +
                    "' to another connection (a second bridge with this client-id?); reconnecting in " +
                    secondsText(wait));
        } else if (wasConnected) {
            logLine("lost the broker; reconnecting in " + secondsText(wait));
        } else {
            reportFailure(ending);
        }
        sleepUnlessStopping(wait);
    }
}

}  // namespace korvelmqtt
