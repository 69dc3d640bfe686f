// What korvel-mqtt is told to do: which broker, which supplies. Loaded from a
// TOML file; every value is checked here so the rest of the bridge can trust it.
#ifndef KORVEL_MQTT_CONFIG_H
#define KORVEL_MQTT_CONFIG_H

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvelmqtt {

struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TlsConfig {
    std::string caFile;    // CA certificate(s) the broker's certificate must chain to
    std::string certFile;  // optional client certificate ...
    std::string keyFile;   // ... and its key
};

struct BrokerConfig {
    std::string host = "127.0.0.1";
    int port = 1883;
    std::string clientId = "korvel-mqtt";
    int keepaliveSeconds = 30;
    std::string username;      // empty: connect without credentials
    std::string passwordFile;  // the password is read from here, never from the command line
    std::optional<TlsConfig> tls;
};

// Bridge-side ceilings, tighter than the supply's ratings: a /set above one
// is refused before anything reaches the supply.
struct SupplyLimits {
    std::optional<double> volt;
    std::optional<double> curr;
    std::optional<double> ovp;
};

struct SupplyConfig {
    std::string id;        // Homie node id: lower-case letters, digits, '-'
    std::string name;      // for people; defaults to the id
    std::string resource;  // VISA resource name, e.g. TCPIP0::10.1.2.3::5025::SOCKET
    double intervalSeconds = 1.0;
    std::optional<double> timeoutSeconds;  // I/O timeout; the driver's own when absent
    double retryMaxSeconds = 30.0;         // ceiling of the reconnect backoff
    bool readOnly = false;
    SupplyLimits limits;
};

struct BridgeConfig {
    BrokerConfig broker;
    std::string topicRoot = "homie";
    std::string deviceId = "korvel-mqtt";
    std::string deviceName = "KORVEL supplies";
    std::vector<SupplyConfig> supplies;
};

// Throws ConfigError naming the file, the key and what is wrong. The file
// must be a regular file of at most 1 MiB; TLS files must exist, and a
// client key must be private as the password file is.
BridgeConfig loadConfig(const std::string& path);

// The first line of the file, without its line end. Throws ConfigError if the
// file cannot be read, is not a regular file, is larger than 1 KiB, is open
// to others than its owner and group (or writable by the group), or is empty.
// The text is never logged.
std::string readPasswordFile(const std::string& path);

// A Homie topic id: [a-z0-9] followed by [a-z0-9-], at most 64 characters.
bool isTopicId(const std::string& id);

}  // namespace korvelmqtt

#endif
