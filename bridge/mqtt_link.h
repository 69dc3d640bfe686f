// The bridge's one connection to the broker. It keeps the last payload of
// every retained topic, publishes it all again after each (re)connect, tells
// the broker to mark the bridge "lost" if the connection dies (the last
// will), and hands /set messages to a sink. A broker that goes away is
// reconnected with a backoff, for as long as the bridge runs.
#ifndef KORVEL_MQTT_MQTT_LINK_H
#define KORVEL_MQTT_MQTT_LINK_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "config.h"
#include "publisher.h"

struct mosquitto;
struct mosquitto_message;

namespace korvelmqtt {

class MqttLink final : public Publisher {
public:
    // node id, property id, payload, whether the broker delivered it as retained
    using CommandSink = std::function<void(const std::string&, const std::string&, std::string, bool)>;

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
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onPublish(mosquitto*, void* self, int mid);

    void loop();
    bool connected();
    void sleepUnlessStopping(std::chrono::steady_clock::duration wait);
    // Caller holds mutex_.
    int publishLocked(const std::string& topic, const std::string& payload);

    const BrokerConfig broker_;
    const std::string deviceTopic_;
    const std::string stateTopic_;
    const std::string setFilter_;
    CommandSink sink_;
    mosquitto* mosq_ = nullptr;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> retained_;
    bool connected_ = false;
    bool disconnected_ = false;  // the clean disconnect has completed
    int awaitedMid_ = -1;
    bool awaitedDelivered_ = false;

    std::atomic<bool> running_{false};
    std::atomic<bool> leaving_{false};  // stop() has begun: no more reconnects
    std::thread thread_;
};

}  // namespace korvelmqtt

#endif
