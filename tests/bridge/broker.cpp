/*
 * Runs a real mosquitto as a child process, with a configuration written into a temporary
 * directory. The constructor hashes the password of the one allowed user, if there is one, then
 * picks ports and calls start() until the broker accepts connections. For a restart, kill() has to
 * come before start(): the new process is forked before the assignment to process_ stops the old
 * one, which would still hold the port.
 */
#include "broker.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace bridgetest {

namespace {
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr int kPortAttempts = 5;

// An empty MOSQUITTO counts as unset, so the default path is used.
std::string program() {
    const char* path = std::getenv("MOSQUITTO");
    return path && *path ? path : "/usr/sbin/mosquitto";
}
}  // namespace

Broker::Broker(BrokerOptions options) : options_(std::move(options)) {
    if (const auto& only = options_.only) {
        // This runs once, before the retries, since new ports do not change the password file; a
        // failure here is thrown at once.
        ChildProcess hash(
            {"/usr/bin/mosquitto_passwd", "-c", "-b", dir_.file("passwords"), only->username, only->password},
            dir_.file("mosquitto_passwd.log"));
        int status = -1;
        if (!hash.waitExit(std::chrono::seconds(10), &status) || status != 0) {
            throw std::runtime_error("mosquitto_passwd failed: " + dir_.read("mosquitto_passwd.log"));
        }
    }
    // The port is free when chosen but another program may take it before the
    // broker binds it; then a fresh one is tried.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        port_ = freeLoopbackPort();
        if (options_.tls) tlsPort_ = freeLoopbackPort();
        try {
            start();
            return;
        } catch (const std::runtime_error&) {
            if (attempt + 1 == kPortAttempts) throw;
        }
    }
}

void Broker::start() {
    // Started as root, mosquitto would become the user "mosquitto", who cannot
    // read this private directory; as anyone else it stays who it is.
    const passwd* self = ::getpwuid(::getuid());
    std::string config = "listener " + std::to_string(port_) + " 127.0.0.1\npersistence false\n";
    if (self) config += std::string("user ") + self->pw_name + "\n";
    config += options_.only ? "allow_anonymous false\npassword_file " + dir_.file("passwords") + "\n"
                            : "allow_anonymous true\n";
    if (options_.tls) {
        const std::string tls = BRIDGE_TEST_TLS_DIR;
        config += "listener " + std::to_string(tlsPort_) + " 127.0.0.1\ncertfile " + tls + "/server.crt\nkeyfile " +
                  tls + "/server.key\n";
    }
    dir_.write("mosquitto.conf", config);
    // The log is opened for appending, so after a restart output() still holds what the earlier
    // process wrote.
    process_ = ChildProcess({program(), "-c", dir_.file("mosquitto.conf")}, dir_.file("mosquitto.log"));
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    bool up = false;
    while (!up && !process_.exited() && std::chrono::steady_clock::now() < deadline) {
        up = waitAccepting(port_, std::chrono::milliseconds(50)) &&
             (!options_.tls || waitAccepting(tlsPort_, std::chrono::milliseconds(50)));
    }
    // Accepting is not enough: another program may hold the port and answer while mosquitto has
    // already ended on the failed bind. The throw makes the constructor try new ports.
    if (!up || process_.exited()) {
        process_.stop();
        throw std::runtime_error("mosquitto did not come up on port " + std::to_string(port_) + ": " + output());
    }
}

void Broker::pause() { process_.signal(SIGSTOP); }

// SIGKILL also ends a paused broker, and waiting for the exit frees the port for start().
void Broker::kill() {
    process_.signal(SIGKILL);
    process_.waitExit(std::chrono::seconds(5));
}

}  // namespace bridgetest
