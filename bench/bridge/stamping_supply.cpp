/*
 * Serves its connections from one background thread, started last in the constructor because run()
 * polls the listening socket and the wake pipe. A client's bytes gather in its pending buffer and
 * are cut into lines; a line ending in '?' is answered, and each non-empty line goes into log_
 * with the time of the read that completed it. The benchmark's thread meets that data only in
 * log_, through mark, waitFor and count.
 */
#include "stamping_supply.h"

#include "loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace bridgebench {

StampingSupply::StampingSupply() {
    const simtest::LoopbackListener listener = simtest::listenOnLoopback("stamping supply");
    listenFd_ = listener.fd;
    port_ = listener.port;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("stamping supply: pipe");
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    thread_ = std::thread([this] { run(); });
}

StampingSupply::~StampingSupply() {
    const char stop = 'x';
    (void)!::write(wakeWrite_, &stop, 1);
    // The descriptors stay open until the join, since run() may still be polling them.
    thread_.join();
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::string StampingSupply::tcpResource() const { return "TCPIP0::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }

std::string StampingSupply::answer(const std::string& line) const {
    if (line == "*IDN?") return "Valdring, QRV100-150, SN000001, 1.01, 1.01";
    // The soft limits at the ratings, as a supply leaves them: a command is
    // held to the lower of the two.
    if (line == "CALIBRATE:MODEL:VOLTAGE?" || line == "SOURCE:VOLTAGE:LIMIT?") return "100";
    if (line == "CALIBRATE:MODEL:CURRENT?" || line == "SOURCE:CURRENT:LIMIT?") return "150";
    if (line == "SYSTEM:ERROR?") return "0, No Error";
    return "0";
}

void StampingSupply::run() {
    struct Client {
        int fd;
        std::string pending;
    };
    std::vector<Client> clients;
    for (;;) {
        // Rebuilt each pass: slots 0 and 1 are fixed, so the client at index k is polled in slot k
        // + 2.
        std::vector<pollfd> fds{{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Without this, a short reply could be held back until the previous one is
                // acknowledged, which would distort the timings.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                clients.push_back({fd, {}});
            }
        }
        // Bounded by fds, not clients: a client accepted in this pass has no slot yet and is read
        // from the next one.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Client& c = clients[i - 2];
            char buf[512];
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            // Lines completed by the same read share this stamp; a line split over two reads gets
            // the later one.
            const auto at = Clock::now();
            if (n <= 0) {
                ::close(c.fd);
                // Only marked here, because erasing now would shift the clients that later slots
                // refer to.
                c.fd = -1;
                continue;
            }
            c.pending.append(buf, static_cast<size_t>(n));
            // Either character ends a line: "*IDN?\r\nSYS" yields "*IDN?", then an empty line that
            // is skipped, and "SYS" waits for more bytes.
            for (size_t end; (end = c.pending.find_first_of("\r\n")) != std::string::npos;) {
                std::string line = c.pending.substr(0, end);
                c.pending.erase(0, end + 1);
                if (line.empty()) continue;
                if (line.back() == '?') {
                    const std::string reply = answer(line) + "\r";
                    (void)!::write(c.fd, reply.data(), reply.size());
                }
                log_.add({std::move(line), at});
            }
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }
    for (const Client& c : clients) ::close(c.fd);
}

size_t StampingSupply::mark() { return log_.mark(); }

bool StampingSupply::waitFor(const std::string& prefix, size_t from, Arrival& found,
                             std::chrono::milliseconds timeout) {
    return log_.waitFor(from, found, timeout, [&](const Arrival& a) { return a.line.rfind(prefix, 0) == 0; });
}

size_t StampingSupply::count(const std::string& prefix) {
    return log_.count([&](const Arrival& a) { return a.line.rfind(prefix, 0) == 0; });
}

}  // namespace bridgebench
