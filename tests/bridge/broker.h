// A real mosquitto broker for one test, on a free loopback port, with a
// temporary configuration and no persistence: what it knows after a restart
// is only what its clients publish again.
#ifndef KORVEL_MQTT_TEST_BROKER_H
#define KORVEL_MQTT_TEST_BROKER_H

#include <optional>
#include <string>

#include "child_process.h"

namespace bridgetest {

struct Credentials {
    std::string username;
    std::string password;
};

struct BrokerOptions {
    std::optional<Credentials> only;  // with credentials, only that user may connect
    bool tls = false;                 // a second listener with TLS, the certificate in tls/
};

class Broker {
public:
    // Throws std::runtime_error (with the broker's output) if it does not come up.
    explicit Broker(BrokerOptions options = {});
    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    // Freezes it (SIGSTOP): connections stay open and nothing is answered.
    void pause();
    // Ends it at once, as a crashed broker or a dropped network would.
    void kill();
    // Starts it again on the same port.
    void start();
    std::string output() const { return dir_.read("mosquitto.log"); }

private:
    TempDir dir_;
    BrokerOptions options_;
    int port_ = 0;
    int tlsPort_ = 0;
    ChildProcess process_;
};

}  // namespace bridgetest

#endif
