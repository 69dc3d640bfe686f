/*
 * Opens a non-blocking IPv4 listening socket and hands out its clients one at a time; open() has
 * to succeed before accept() can give any.
 */
#include "tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace qrvsim {

bool TcpListener::open(const std::string& host, int port, std::string* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton reads dotted numbers only, so the one name accepted is translated by hand.
    std::string numeric = host == "localhost" ? "127.0.0.1" : host;
    if (inet_pton(AF_INET, numeric.c_str(), &addr.sin_addr) != 1) {
        *error = "not an IPv4 address: " + host;
        return false;
    }
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd_.valid()) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Clients beyond the backlog have their connect retried by the kernel only
    // after a second or more, so a burst of them must fit in it.
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_.get(), SOMAXCONN) != 0) {
        *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        fd_.reset();
        return false;
    }
    // With port 0 the kernel picked the port, so the real one is read back for port().
    socklen_t len = sizeof addr;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return true;
}

UniqueFd TcpListener::accept(int* error) {
    // Linux does not pass the listener's non-blocking flag on, so it is asked for again here.
    UniqueFd client(::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    *error = client.valid() ? 0 : errno;
    if (client.valid()) {
        // Without Nagle's delay short replies go out at once.
        int one = 1;
        ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return client;
}

}  // namespace qrvsim
