/*
 * Starts and ends test programs, finds loopback ports and keeps temporary files. A ChildProcess
 * owns its child through pid_, which is positive until the child is reaped and -1 afterwards or
 * once moved from. exited() and waitExit() both clear it on reaping, so that no later call signals
 * an unrelated process that was given the same number.
 */
#include "child_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bridgetest {

namespace {
constexpr auto kStopTimeout = std::chrono::seconds(5);
constexpr auto kPollStep = std::chrono::milliseconds(10);
}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& errorFile) {
    // Built before the fork, since the child must not allocate memory; raw points into args, which
    // must stay unchanged until execv.
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (std::string& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    // Appending lets several runs share one file. The copies made by dup2 do not inherit
    // O_CLOEXEC, so the program keeps its output while err itself closes at execv.
    const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (err < 0) throw std::runtime_error("cannot open " + errorFile);
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(err);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(err, STDERR_FILENO);
        ::dup2(err, STDOUT_FILENO);
        // The signal mask survives fork and execv, so a SIGTERM blocked in the test would stay
        // blocked in the program. If execv fails, the child ends with status 127.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(err);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    // Without this check a self-move would stop the child it is meant to keep.
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::signal(int sig) const {
    // kill() with -1 would signal every process this user may signal, and with 0 the whole process
    // group.
    if (pid_ > 0) ::kill(pid_, sig);
}

bool ChildProcess::exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
    }
    return false;
}

// The child is checked before the clock, so a zero timeout still probes once. If it was reaped
// earlier, the result is true but *status stays as the caller set it.
bool ChildProcess::waitExit(std::chrono::milliseconds timeout, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int st = 0;
        const pid_t done = ::waitpid(pid_, &st, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            if (status) *status = st;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // A child frozen by SIGSTOP does not act on SIGTERM, so it takes the full 5 seconds until
    // SIGKILL.
    if (!waitExit(std::chrono::duration_cast<std::chrono::milliseconds>(kStopTimeout))) {
        ::kill(pid_, SIGKILL);
        waitExit(std::chrono::duration_cast<std::chrono::milliseconds>(kStopTimeout));
    }
}

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname reads the choice, and closing the socket gives
    // the port back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot find a free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool waitAccepting(int port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each try takes a new socket, as one whose connect failed cannot portably be used again.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

TempDir::TempDir() {
    char pattern[] = "/tmp/korvel-mqtt-test-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    if (DIR* dir = ::opendir(path_.c_str())) {
        // Only direct entries are unlinked: with a subdirectory inside, rmdir would fail and the
        // directory would stay.
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") ::unlink(file(name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path_.c_str());
}

void TempDir::write(const std::string& name, const std::string& text) const {
    std::ofstream out(file(name), std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file(name));
}

std::string TempDir::read(const std::string& name) const {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(file(name));
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace bridgetest
