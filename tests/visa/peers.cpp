/*
 * Plays the far side of a link for the tests: a loopback listener, a pseudo-terminal master, an
 * owner for descriptors and thin wrappers over the VISA calls. The peer constructors report no
 * error; a setup step that fails returns early and leaves the members at their defaults, so a test
 * checks listening() or slavePath() first. A TcpPeer has nothing to send on until acceptOne() has
 * taken the waiting connection. Sending loops until all bytes are out, and both public readers
 * share one polling loop.
 */
#include "peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace peers {
namespace {
constexpr int kSafetyMs = 10000;  // only to end a broken test, never a measured time
}

// The descriptor held so far is closed before the other one is taken over. Without the self check,
// that close would hit the very descriptor being kept.
Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        reset();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool sendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        // The same function serves sockets and the pseudo-terminal master. send() refuses the
        // latter with ENOTSOCK, and the bytes go out through write() instead. MSG_NOSIGNAL turns a
        // closed peer into an error return where SIGPIPE would end the test program.
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
            if (w <= 0) return false;
            done += static_cast<size_t>(w);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Returns whatever came in before the limit, the stop byte, end of file, an error or the timeout.
// Callers notice a failure only by a short string. The safety limit applies to each wait, not to
// the whole read.
static std::string readSome(int fd, size_t max, char stop, bool useStop) {
    std::string out;
    while (out.size() < max) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kSafetyMs) <= 0) break;
        // Byte by byte when looking for a stop byte, so nothing after it is taken.
        char chunk[65536];
        const size_t want = useStop ? 1 : std::min(sizeof chunk, max - out.size());
        const ssize_t n = ::read(fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(chunk, static_cast<size_t>(n));
        if (useStop && chunk[0] == stop) break;
    }
    return out;
}

std::string readUntil(int fd, char stop, size_t max) { return readSome(fd, max, stop, true); }
std::string readExactly(int fd, size_t n) { return readSome(fd, n, 0, false); }

TcpPeer::TcpPeer(bool ipv6) : ipv6_(ipv6) {
    Fd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return;
    sockaddr_storage ss{};
    socklen_t len;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0) return;
    if (::listen(fd.get(), 8) != 0) return;
    // The address was bound with port 0, so the kernel picked a free port, and only this call
    // tells which.
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return;
    port_ =
        ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    // Handed over last, so listening() is true only once port_ is known.
    listener_ = std::move(fd);
}

std::string TcpPeer::resource() const {
    return (ipv6_ ? "TCPIP0::[::1]::" : "TCPIP0::127.0.0.1::") + std::to_string(port_) + "::SOCKET";
}

void TcpPeer::acceptOne() {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, kSafetyMs) <= 0) return;
    conn_ = Fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

void TcpPeer::resetConn() {
    // Lingering switched on with a time of zero makes close() drop the connection with a reset.
    linger l{1, 0};
    ::setsockopt(conn_.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    conn_.reset();
}

unsigned closedPort() {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);  // bound but not listening: connections are refused
}

Pty::Pty() {
    Fd m(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (m.get() < 0 || ::grantpt(m.get()) != 0 || ::unlockpt(m.get()) != 0) return;
    char name[128];
    if (::ptsname_r(m.get(), name, sizeof name) != 0) return;
    // Reached only when each step above worked, so an empty slavePath() means there is no usable
    // terminal.
    slave_ = name;
    master_ = std::move(m);
}

Rm::Rm() { viOpenDefaultRM(&rm_); }
Rm::~Rm() { viClose(rm_); }

std::string readText(ViSession vi, ViUInt32 count, ViStatus& status) {
    // The extra byte keeps the buffer from being empty when count is 0.
    std::vector<ViByte> buf(count + 1);
    // Starts above any sensible count, so a viRead that never stores its result is reported as a
    // bad count and not taken for an empty read.
    ViUInt32 got = 0xFFFFFFFF;
    status = viRead(vi, buf.data(), count, &got);
    if (got > count) return "<bad retCount>";
    return std::string(reinterpret_cast<char*>(buf.data()), got);
}

ViStatus writeText(ViSession vi, const std::string& text) {
    ViUInt32 sent = 0;
    return viWrite(vi, reinterpret_cast<const ViByte*>(text.data()), static_cast<ViUInt32>(text.size()), &sent);
}

}  // namespace peers
