// A listening TCP socket on 127.0.0.1 at a port the kernel picks, for the
// stand-in peers of tests and benchmarks: they never clash with another run
// or a fixed service.
#ifndef TEST_SUPPORT_LOOPBACK_LISTENER_H
#define TEST_SUPPORT_LOOPBACK_LISTENER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace simtest {

struct LoopbackListener {
    int fd = -1;
    int port = 0;
};

// Throws std::runtime_error naming `who` when the socket cannot listen; the
// caller owns (and closes) the descriptor.
inline LoopbackListener listenOnLoopback(const std::string& who, int backlog = 8) {
    LoopbackListener out;
    out.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (out.fd < 0 || ::bind(out.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(out.fd, backlog) != 0 || ::getsockname(out.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const std::string why = std::strerror(errno);
        if (out.fd >= 0) ::close(out.fd);
        throw std::runtime_error(who + ": cannot listen on loopback: " + why);
    }
    out.port = ntohs(addr.sin_port);
    return out;
}

}  // namespace simtest

#endif
