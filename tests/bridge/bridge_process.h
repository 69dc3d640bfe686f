// korvel-mqtt run by a test, from a configuration the test describes.
#ifndef KORVEL_MQTT_TEST_BRIDGE_PROCESS_H
#define KORVEL_MQTT_TEST_BRIDGE_PROCESS_H

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace bridgetest {

struct BridgeSupply {
    std::string id;
    std::string resource;
    double interval = 0.2;
    std::optional<double> timeout;
    std::optional<double> voltLimit;
    bool readOnly = false;
    double retryMax = 1.0;
};

// The korvel-mqtt executable under test.
std::string bridgeProgram();
// The folder with the tests' TLS certificates.
std::string tlsDir();

class BridgeProcess {
public:
    static constexpr const char* kDevice = "lab";

    // `brokerExtra` is TOML that ends the [broker] table (credentials, TLS).
    BridgeProcess(int brokerPort, const std::vector<BridgeSupply>& supplies, const std::string& brokerExtra = "");
    void signal(int sig) const { process_.signal(sig); }
    bool waitExit(std::chrono::milliseconds timeout) { return process_.waitExit(timeout); }
    std::string output() const { return dir_.read("korvel-mqtt.log"); }
    pid_t pid() const { return process_.pid(); }

    // "homie/lab/<supply>/<property>"
    static std::string topic(const std::string& supply, const std::string& property);
    static std::string deviceTopic(const std::string& attribute);

private:
    TempDir dir_;
    ChildProcess process_;
};

}  // namespace bridgetest

#endif
