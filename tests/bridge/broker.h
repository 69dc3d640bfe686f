// A real mosquitto broker for one test, on a free loopback port, with a
// temporary configuration and no persistence: what it knows after a restart
// is only what its clients publish again.
#pragma once

#include <optional>
#include <string>

#include "child_process.h"

namespace bridgetest {

struct Credentials {
  std::string username;
  std::string password;
};

class Broker {
 public:
  // Throws std::runtime_error (with the broker's output) if it does not come up.
  // With credentials, only that user may connect.
  explicit Broker(std::optional<Credentials> only = std::nullopt);
  int port() const { return port_; }
  // Ends it at once, as a crashed broker or a dropped network would.
  void kill();
  // Starts it again on the same port.
  void start();
  std::string output() const { return dir_.read("mosquitto.log"); }

 private:
  TempDir dir_;
  std::optional<Credentials> only_;
  int port_ = 0;
  ChildProcess process_;
};

}  // namespace bridgetest
