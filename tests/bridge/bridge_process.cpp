/*
 * Writes a TOML configuration from the test's supplies into a temporary folder and starts the
 * bridge on it, with the log kept beside it; the topic functions give the names under which that
 * bridge's device appears on the broker.
 */
#include "bridge_process.h"

#include <cstdlib>
#include <sstream>

namespace bridgetest {

std::string bridgeProgram() {
    const char* path = std::getenv("KORVEL_MQTT");
    // A variable that is set but empty counts as unset.
    return path && *path ? path : KORVEL_MQTT_PROGRAM;
}

BridgeProcess::BridgeProcess(int brokerPort, const std::vector<BridgeSupply>& supplies,
                             const std::string& brokerExtra) {
    std::ostringstream config;
    // brokerExtra has to come before the [bridge] header, which ends the broker's table.
    config << "[broker]\nhost = \"127.0.0.1\"\nport = " << brokerPort << "\nclient-id = \"korvel-mqtt-test\"\n"
           << brokerExtra << "\n";
    config << "[bridge]\nid = \"" << kDevice << "\"\nname = \"Test rack\"\n\n";
    for (const BridgeSupply& s : supplies) {
        config << "[[supply]]\nid = \"" << s.id << "\"\nresource = \"" << s.resource << "\"\ninterval = " << s.interval
               << "\nretry-max = " << s.retryMax << "\nread-only = " << (s.readOnly ? "true" : "false") << "\n";
        if (s.timeout) config << "timeout = " << *s.timeout << "\n";
        // Last of the supply's settings, since a key written after this header would belong to the
        // limits table.
        if (s.voltLimit) config << "[supply.limits]\nvoltage = " << *s.voltLimit << "\n";
        config << "\n";
    }
    dir_.write("korvel-mqtt.toml", config.str());
    process_ = ChildProcess({bridgeProgram(), "--config", dir_.file("korvel-mqtt.toml")}, dir_.file("korvel-mqtt.log"));
}

std::string tlsDir() { return BRIDGE_TEST_TLS_DIR; }

std::string BridgeProcess::topic(const std::string& supply, const std::string& property) {
    return std::string("homie/") + kDevice + "/" + supply + "/" + property;
}

std::string BridgeProcess::deviceTopic(const std::string& attribute) {
    return std::string("homie/") + kDevice + "/" + attribute;
}

}  // namespace bridgetest
