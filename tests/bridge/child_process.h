// A program started by a test, with its standard error kept in a file for
// the failure message, and ended on request or in the destructor.
#ifndef KORVEL_MQTT_TEST_CHILD_PROCESS_H
#define KORVEL_MQTT_TEST_CHILD_PROCESS_H

#include <sys/types.h>
#include <chrono>
#include <string>
#include <vector>

namespace bridgetest {

class ChildProcess {
public:
    ChildProcess() = default;
    // Throws std::runtime_error if the program cannot be started.
    ChildProcess(const std::vector<std::string>& argv, const std::string& errorFile);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // SIGTERM, then SIGKILL if it has not ended within a few seconds.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    void signal(int sig) const;
    // Waits for the end (reaping it); false if it is still running at the deadline.
    bool waitExit(std::chrono::milliseconds timeout, int* status = nullptr);
    // True if it has already ended (and reaps it).
    bool exited();
    // SIGTERM, a bounded wait, then SIGKILL.
    void stop();

private:
    pid_t pid_ = -1;
};

// A loopback TCP port that nothing listened on a moment ago.
int freeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port, within the timeout.
bool waitAccepting(int port, std::chrono::milliseconds timeout);
// A fresh private directory under /tmp, removed with its files by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace bridgetest

#endif
