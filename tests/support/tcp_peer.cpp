/*
 * Plays a scripted TCP server: a background thread polls all sockets in run, cuts the input into
 * lines and lets onLine record each line and take the next queued action for it. Tests queue
 * actions with reply, silent and closeAfter and read what came with received or waitReceived.
 * mutex_ guards the actions, the received lines and the connection count; the clients belong to
 * the thread alone. All clients share one queue, and a line that finds it empty gets no answer, so
 * an action must be queued before its line arrives.
 */
#include "tcp_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace simtest {

// closeWhenSent stops the reading of further lines but lets waiting output go out; closed marks
// the client for removal at the end of the round, when the destructor closes its socket.
struct TcpPeer::Client {
    int fd = -1;
    std::string input;
    std::string output;
    bool closeWhenSent = false;
    bool closed = false;
    std::optional<size_t> lastLine;  // index in received_ of this client's last line
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
};

TcpPeer::TcpPeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int wake[2];
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::string why = std::strerror(errno);
        ::close(listenFd_);
        throw std::runtime_error("TcpPeer: " + why);
    }
    port_ = ntohs(addr.sin_port);
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    // Started last, because run uses the descriptors set above and a throw before this point
    // leaves no thread to join.
    thread_ = std::thread([this] { run(); });
}

TcpPeer::~TcpPeer() {
    char byte = 1;
    // The byte wakes the thread out of its poll without a timeout. The descriptors are closed only
    // after the join, since run uses them until it returns.
    ssize_t ignored = ::write(wakeWrite_, &byte, 1);
    (void)ignored;
    thread_.join();
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::string TcpPeer::tcpResource() const { return "TCPIP0::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }

void TcpPeer::reply(std::string bytes, bool thenClose) {
    std::lock_guard lock(mutex_);
    actions_.push_back({Action::Kind::Reply, std::move(bytes), thenClose});
}

void TcpPeer::silent() {
    std::lock_guard lock(mutex_);
    actions_.push_back({Action::Kind::Silent, {}, false});
}

void TcpPeer::closeAfter() {
    std::lock_guard lock(mutex_);
    actions_.push_back({Action::Kind::Close, {}, false});
}

std::vector<std::string> TcpPeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> TcpPeer::waitReceived(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // A timeout is no error: the lines that did come are returned, so the caller has to check how
    // many there are.
    changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
    return received_;
}

size_t TcpPeer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void TcpPeer::onLine(Client& client, std::string line) {
    std::optional<Action> action;
    {
        std::lock_guard lock(mutex_);
        // The index is taken before the push, so it is that of the new line; run uses it to add a
        // second terminator byte.
        client.lastLine = received_.size();
        received_.push_back(std::move(line));
        if (!actions_.empty()) {
            // The action is moved out under the lock and carried out after it, as the client's own
            // fields need no guarding.
            action = std::move(actions_.front());
            actions_.pop_front();
        }
    }
    changed_.notify_all();
    if (!action) return;
    switch (action->kind) {
        case Action::Kind::Reply:
            client.output += action->bytes;
            client.closeWhenSent = action->thenClose;
            break;
        case Action::Kind::Close:
            // Replies to earlier lines still go out first.
            client.closeWhenSent = true;
            // run skips its send step for empty output, so the close has to be marked here.
            if (client.output.empty()) client.closed = true;
            break;
        case Action::Kind::Silent: break;
    }
}

void TcpPeer::run() {
    std::vector<std::unique_ptr<Client>> clients;
    for (;;) {
        // Rebuilt each round with fixed places: the wake pipe at 0, the listener at 1, client i at
        // 2 + i.
        std::vector<pollfd> fds = {{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (auto& c : clients) {
            // POLLOUT is asked for only while output waits; an idle socket is nearly always
            // writable, and poll would return without pause.
            fds.push_back({c->fd, static_cast<short>(POLLIN | (c->output.empty() ? 0 : POLLOUT)), 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        // Clients accepted below have no entry in fds yet, so the loop over clients stops at the
        // old count.
        size_t polled = clients.size();
        if (fds[1].revents & POLLIN) {
            // Takes all waiting connections; the listener is non-blocking, so accept4 fails
            // instead of waiting when none is left.
            for (int fd; (fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto c = std::make_unique<Client>();
                c->fd = fd;
                clients.push_back(std::move(c));
                std::lock_guard lock(mutex_);
                ++connections_;
            }
        }
        for (size_t i = 0; i < polled; ++i) {
            Client& c = *clients[i];
            short revents = fds[2 + i].revents;
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[4096];
                ssize_t n = ::read(c.fd, buf, sizeof buf);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    c.closed = true;
                } else if (n > 0) {
                    c.input.append(buf, static_cast<size_t>(n));
                }
                size_t end;
                while (!c.closed && !c.closeWhenSent && (end = c.input.find_first_of("\r\n")) != std::string::npos) {
                    // "*IDN?\r\n" is recorded up to its CR; the LF then stands at index 0, joins
                    // that record and uses up no action, even if it arrives in a later read. A
                    // terminator as a client's very first byte counts as a line of its own.
                    if (end == 0 && c.lastLine) {
                        // A terminator right after a terminator: it belongs to the line before.
                        std::lock_guard lock(mutex_);
                        received_[*c.lastLine] += c.input[0];
                        c.input.erase(0, 1);
                        continue;
                    }
                    std::string line = c.input.substr(0, end + 1);
                    c.input.erase(0, end + 1);
                    onLine(c, std::move(line));
                }
                if (!c.input.empty()) c.lastLine.reset();
            }
            if (!c.closed && !c.output.empty()) {
                // Tried at once, without waiting for POLLOUT; what the socket does not take stays
                // in output for the next round.
                ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
                if (n > 0)
                    c.output.erase(0, static_cast<size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    c.closed = true;
                if (c.output.empty() && c.closeWhenSent) c.closed = true;
            }
        }
        // Removal waits until the loop is done, because erasing earlier would break the match
        // between clients[i] and fds[2 + i].
        std::erase_if(clients, [](const std::unique_ptr<Client>& c) { return c->closed; });
    }
}

}  // namespace simtest
