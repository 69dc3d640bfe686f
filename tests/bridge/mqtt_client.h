// The test's own MQTT client (libmosquitto): subscribes, publishes, and
// keeps every message it receives so a test can wait for one.
#ifndef KORVEL_MQTT_TEST_MQTT_CLIENT_H
#define KORVEL_MQTT_TEST_MQTT_CLIENT_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace bridgetest {

struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class MqttClient {
public:
    // Connects to 127.0.0.1:port; throws if the broker does not accept.
    explicit MqttClient(int port, const std::string& username = "", const std::string& password = "");
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Returns once the broker has confirmed the subscription.
    void subscribe(const std::string& filter);
    // QoS 1; returns once the broker has taken it.
    void publish(const std::string& topic, const std::string& payload, bool retain = false);

    // How many messages have arrived; pass it to waitFor to look only at later ones.
    size_t mark();
    // The first message on `topic` from index `from` on that `accept` takes,
    // waiting up to `timeout`; nullopt if none came.
    std::optional<Message> waitFor(const std::string& topic, const std::function<bool(const Message&)>& accept,
                                   size_t from = 0, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    std::optional<Message> waitForPayload(const std::string& topic, const std::string& payload, size_t from = 0,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // The last message on the topic so far.
    std::optional<Message> latest(const std::string& topic);
    std::vector<Message> received();

private:
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onSubscribe(mosquitto*, void* self, int mid, int, const int*);
    static void onPublish(mosquitto*, void* self, int mid);
    void waitAcknowledged(int mid, const char* what);

    mosquitto* mosq_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Message> messages_;
    std::vector<int> acknowledged_;
};

}  // namespace bridgetest

#endif
