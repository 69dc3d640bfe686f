#include "broker.h"

#include <signal.h>

#include <cstdlib>
#include <stdexcept>

namespace bridgetest {

namespace {
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr int kPortAttempts = 5;

std::string program() {
  const char* path = std::getenv("MOSQUITTO");
  return path && *path ? path : "/usr/sbin/mosquitto";
}
}  // namespace

Broker::Broker() {
  // The port is free when chosen but another program may take it before the
  // broker binds it; then a fresh one is tried.
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    port_ = freeLoopbackPort();
    try {
      start();
      return;
    } catch (const std::runtime_error&) {
      if (attempt + 1 == kPortAttempts) throw;
    }
  }
}

void Broker::start() {
  dir_.write("mosquitto.conf", "listener " + std::to_string(port_) +
                                   " 127.0.0.1\n"
                                   "allow_anonymous true\n"
                                   "persistence false\n");
  process_ = ChildProcess({program(), "-c", dir_.file("mosquitto.conf")}, dir_.file("mosquitto.log"));
  if (!waitAccepting(port_, std::chrono::duration_cast<std::chrono::milliseconds>(kStartTimeout)) ||
      process_.exited()) {
    process_.stop();
    throw std::runtime_error("mosquitto did not come up on port " + std::to_string(port_) + ": " + output());
  }
}

void Broker::kill() {
  process_.signal(SIGKILL);
  process_.waitExit(std::chrono::seconds(5));
}

}  // namespace bridgetest
