// The bridge's one connection to the broker. It keeps the last payload of
// every retained topic, publishes it all again after each (re)connect, tells
// the broker to mark the bridge "lost" if the connection dies (the last
// will), and hands /set messages to a sink. A broker that goes away is
// reconnected with a backoff, for as long as the bridge runs.
//
// Every connection gets a fresh client: the library would otherwise send the
// publishes the last connection left unacknowledged after the fresh
// republish, and an old value would overwrite the present one on the broker.
#ifndef KORVEL_MQTT_MQTT_LINK_H
#define KORVEL_MQTT_MQTT_LINK_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "config.h"
#include "publisher.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;  // the library's mosquitto_property

namespace korvelmqtt {

class MqttLink final : public Publisher {
public:
    // node id, property id, payload (only valid during the call), whether the
    // broker delivered it as retained
    using CommandSink = std::function<void(const std::string&, const std::string&, std::string_view, bool)>;

    // `deviceTopic` is the Homie device, e.g. "homie/lab". Throws
    // std::runtime_error when the client cannot be set up (TLS files, ...).
    MqttLink(const BrokerConfig& broker, std::string deviceTopic, std::string deviceName, std::string password,
             CommandSink sink);
    ~MqttLink() override;
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    void start();
    // Marks the device "disconnected" (waiting a bounded time for the broker
    // to take it) and disconnects cleanly, so the last will is not sent.
    void stop();

    void retain(const std::string& topic, const std::string& payload, bool always = false) override;

private:
    using Clock = std::chrono::steady_clock;

    static void onConnect(mosquitto*, void* self, int rc, int flags, const mqtt5__property*);
    static void onDisconnect(mosquitto*, void* self, int rc, const mqtt5__property*);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted, const mqtt5__property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message, const mqtt5__property*);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLibraryLog(mosquitto*, void* self, int level, const char* text);

    // A client set up for one connection; throws std::runtime_error.
    mosquitto* newClient();
    void loop();
    // Caller holds mutex_: the reason the attempt or the session just ended.
    std::string endingLocked(int loopStatus);
    bool sessionOver();
    void sleepUnlessStopping(Clock::duration wait);
    // Logs a failure unless it only repeats the last one.
    void reportFailure(const std::string& text);
    // Caller holds mutex_.
    int publishLocked(const std::string& topic, const std::string& payload);
    // $state, marked with this bridge's instance; the message id in `mid`.
    int publishStateLocked(const char* word, int* mid = nullptr);
    // A $state message another bridge published on this device, seen as
    // this one reconnects after the broker dropped it: a twin.
    void noticeTwinLocked(const mosquitto_message* message, const mqtt5__property* properties);

    const BrokerConfig broker_;
    const std::string deviceTopic_;
    const std::string stateTopic_;
    const std::string setFilter_;
    const std::string password_;
    // Marks this run's $state messages (an MQTT 5 user property), so that a
    // second bridge publishing the same device can be told apart.
    const std::string instance_;
    CommandSink sink_;

    std::mutex mutex_;
    std::condition_variable changed_;
    mosquitto* mosq_ = nullptr;  // replaced, under mutex_, by the link's thread alone
    std::map<std::string, std::string> retained_;
    bool connected_ = false;
    bool sessionOver_ = false;  // the connection attempt or session has ended
    Clock::time_point connectedAt_;
    std::string refusal_;       // the broker's reason for refusing or ending the connection
    std::string libraryError_;  // the library's last error line (TLS details)
    bool takenOver_ = false;    // the broker gave the client id to another connection
    bool afterDrop_ = false;    // the broker dropped the last session; not yet back in full
    bool twinSaid_ = false;
    int subscribeMid_ = -1;
    int awaitedMid_ = -1;
    bool awaitedDelivered_ = false;
    std::string lastFailure_;

    std::atomic<bool> running_{false};
    std::atomic<bool> leaving_{false};  // stop() has begun: no more reconnects
    std::thread thread_;
};

}  // namespace korvelmqtt

#endif
