// A stand-in broker for what a real one will not readily do on demand: it
// accepts MQTT 3.1.1 and 5 clients one after another on a loopback port,
// acknowledges their publishes, and answers every subscription with the one
// code it is given (0x80: refused, as an access list does).
#ifndef KORVEL_MQTT_TEST_FAKE_BROKER_H
#define KORVEL_MQTT_TEST_FAKE_BROKER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt_client.h"

namespace bridgetest {

class FakeBroker {
public:
    explicit FakeBroker(uint8_t subscribeAnswer);
    ~FakeBroker();
    FakeBroker(const FakeBroker&) = delete;
    FakeBroker& operator=(const FakeBroker&) = delete;

    int port() const { return port_; }
    // Waits for a publish of this payload on this topic; false if none came.
    bool waitForPublish(const std::string& topic, const std::string& payload,
                        std::chrono::milliseconds timeout = std::chrono::seconds(15));
    std::vector<Message> published();

private:
    void serve();
    // Handles the complete packets at the front of `in`; false to hang up.
    bool handle(int fd, std::string& in, int& protocol);
    void record(Message message);

    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    const uint8_t subscribeAnswer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> published_;
    std::thread thread_;
};

}  // namespace bridgetest

#endif
