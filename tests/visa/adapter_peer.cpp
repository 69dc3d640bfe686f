/*
 * Plays the adapter on a thread of its own: it cuts the incoming bytes into lines, undoes the
 * escapes, and either obeys a "++" command or hands the line to the reply callback as a message
 * for the current address. An answer waits in a queue until "++read eoi" fetches it. The test's
 * thread and the peer's share the log, the queue and the flags under one mutex, and a condition
 * variable announces changes. A pipe wakes the thread from its endless poll when the peer is to
 * stop or to drop the link.
 */
#include "adapter_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace peers {

namespace {
constexpr char kEsc = 27;
}

AdapterPeer::AdapterPeer(Over over, Reply reply) : over_(over), reply_(std::move(reply)) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) == 0) {
        wakeRead_ = Fd(pipeFds[0]);
        wakeWrite_ = Fd(pipeFds[1]);
    }
    if (over_ == Over::Tcp) {
        Fd l(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in the zeroed address is 0, so the kernel picks a free one and getsockname
        // tells which. Listening starts before the constructor returns, so the library can connect
        // at once.
        if (::bind(l.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(l.get(), 4) == 0 &&
            ::getsockname(l.get(), reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port_ = ntohs(a.sin_port);
            listener_ = std::move(l);
        }
    }
    // The peer holds the terminal open itself, so the master never sees a
    // hang-up before the library opens it.
    if (over_ == Over::Pty) slaveHeld_ = Fd(::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    // Started last, because run() uses the descriptors set up above.
    thread_ = std::thread([this] { run(); });
}

AdapterPeer::~AdapterPeer() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        // The flag goes up before the byte is written: run() looks at the flags once per wake-up
        // and would otherwise go back to waiting.
        stopping_ = true;
    }
    (void)!::write(wakeWrite_.get(), "x", 1);
    // The thread uses the members, so it must end before they are destroyed.
    thread_.join();
}

std::string AdapterPeer::setting() const {
    if (over_ == Over::Pty) return "prologix:" + pty_.slavePath();
    return "prologix:127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> AdapterPeer::log() const {
    std::lock_guard<std::mutex> g(mutex_);
    return log_;
}

void AdapterPeer::withholdReads(int n) {
    std::lock_guard<std::mutex> g(mutex_);
    withheld_ = n;
}

// The peer's thread does the closing, since it is the one polling that descriptor, and this call
// waits for it. Over TCP the library must already be connected: before that, the wake-up just ends
// the thread and pulled_ stays false.
void AdapterPeer::pull() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        pullRequested_ = true;
    }
    (void)!::write(wakeWrite_.get(), "p", 1);
    std::unique_lock<std::mutex> g(mutex_);
    changed_.wait_for(g, std::chrono::seconds(20), [this] { return pulled_; });
}

bool AdapterPeer::waitForLog(size_t n) const {
    std::unique_lock<std::mutex> g(mutex_);
    // The log only grows, so a count once reached stays reached. False means 20 seconds went by.
    return changed_.wait_for(g, std::chrono::seconds(20), [&] { return log_.size() >= n; });
}

void AdapterPeer::sendBack(const std::string& bytes) {
    sendAll(over_ == Over::Pty ? pty_.master() : conn_.get(), bytes);
}

void AdapterPeer::handleLine(const std::string& line, bool command) {
    std::string back;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!command) {
            log_.push_back(std::to_string(address_) + ":" + line);
            const std::string r = reply_ ? reply_(address_, line) : std::string();
            // One slot per address: a new reply replaces one that was never read.
            if (!r.empty()) queued_[address_] = r;
        } else {
            log_.push_back(line);
            // Returns the text after the prefix, or null if the line starts differently. For
            // "++addr 5 99" that is "5 99", from which atoi takes 5.
            auto arg = [&](const char* name) -> const char* {
                const std::string n(name);
                return line.compare(0, n.size(), n) == 0 ? line.c_str() + n.size() : nullptr;
            };
            if (const char* a = arg("++addr ")) {
                address_ = std::atoi(a);
            } else if (const char* e = arg("++eot_enable ")) {
                eotEnable_ = std::atoi(e) != 0;
            } else if (const char* c = arg("++eot_char ")) {
                eotChar_ = std::atoi(c);
            } else if (line == "++read eoi") {
                if (withheld_ > 0) {
                    // The reply stays queued, so a later "++read eoi" still finds it.
                    --withheld_;
                } else if (auto it = queued_.find(address_); it != queued_.end()) {
                    back = it->second;
                    if (eotEnable_) back.push_back(static_cast<char>(eotChar_));
                    queued_.erase(it);
                }
            } else if (line == "++clr") {
                queued_.erase(address_);
            } else if (line == "++spoll") {
                back = std::to_string(64 + address_) + "\r\n";
            }
        }
    }
    changed_.notify_all();
    // Sent after the mutex is released, so a slow write does not block log() or pull().
    if (!back.empty()) sendBack(back);
}

void AdapterPeer::run() {
    if (over_ == Over::Tcp) {
        pollfd p[2] = {{listener_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
        // A wake-up before any connection means there is nothing to serve, so the destructor need
        // not wait for a client.
        if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) return;
        conn_ = Fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
    const int fd = over_ == Over::Pty ? pty_.master() : conn_.get();
    // The line state lives outside the loop because a line, or an escape and its byte, can be
    // split over two reads.
    std::string line;
    bool escaped = false;
    bool leadingPlus = true;  // so far the line is only unescaped pluses
    char buf[4096];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) return;
        if (p[1].revents & POLLIN) {
            char c;
            (void)!::read(wakeRead_.get(), &c, 1);
            std::lock_guard<std::mutex> g(mutex_);
            if (stopping_) return;
            if (pullRequested_) {
                if (over_ == Over::Pty)
                    pty_.closeMaster();
                else
                    conn_.reset();
                pulled_ = true;
                changed_.notify_all();
                return;
            }
            continue;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;  // the library closed its end
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            // The byte after an ESC is taken as it is, even CR, LF or another ESC. An escaped plus
            // counts as data, so it cannot begin a command.
            if (escaped) {
                line.push_back(c);
                escaped = false;
                leadingPlus = false;
            } else if (c == kEsc) {
                escaped = true;
            } else if (c == '\n' || c == '\r') {
                // Only a line that began with two unescaped pluses is for the adapter.
                if (!line.empty()) handleLine(line, line.size() >= 2 && leadingPlus);
                line.clear();
                leadingPlus = true;
            } else {
                // Only the first two characters matter: "+5" is cleared at the '5', while "++addr
                // 5" keeps the flag. A lone "+" is ruled out by the length check above.
                if (line.size() < 2 && c != '+') leadingPlus = false;
                line.push_back(c);
            }
        }
    }
}

}  // namespace peers
