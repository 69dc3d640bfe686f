// Raw TCP socket link (TCPIP::host::port::SOCKET).
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "connect_within.h"
#include "link.h"
#include "poll_wait.h"
#include "resolve_host.h"
#include "rsrc_name.h"
#include "unique_fd.h"

namespace kvisa {
namespace {

class TcpLink final : public Link {
public:
    explicit TcpLink(UniqueFd fd) : fd_(std::move(fd)) {}

    ViStatus receive(ViByte* buf, size_t size, const Deadline& deadline, size_t& got, bool& end) override {
        got = 0;
        end = false;
        // Reads follow a write almost always, and the answer is never there yet.
        // A blocking recv bounded by SO_RCVTIMEO waits and reads in one system
        // call where poll() and then recv() took two; the option is set again
        // only when the wait differs from the last one, which in practice is
        // when the session's timeout changes or a read resumes part-way. Nothing
        // can wake a blocking recv early, though, so a wait that viTerminate must
        // be able to end (every session's) goes through poll().
        for (;;) {
            const int waitMs = deadline.pollMs();
            ssize_t n;
            if (deadline.abortFd() < 0 && waitMs != 0 && receiveTimeout(waitMs)) {
                n = ::recv(fd_.get(), buf, size, 0);
            } else {
                if (const ViStatus waited = awaitReady(fd_.get(), POLLIN, deadline); waited < 0) return waited;
                n = ::recv(fd_.get(), buf, size, MSG_DONTWAIT);
            }
            if (n > 0) {
                got = static_cast<size_t>(n);
                return VI_SUCCESS;
            }
            if (n == 0) return VI_ERROR_CONN_LOST;  // the peer closed its end
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The receive timeout ran out; the deadline, not the option, decides.
                if (deadline.expired()) return VI_ERROR_TMO;
                continue;
            }
            if (errno == ECONNRESET || errno == ETIMEDOUT || errno == EPIPE || errno == ENOTCONN)
                return VI_ERROR_CONN_LOST;
            return VI_ERROR_IO;
        }
    }

    ViStatus send(const ViByte* buf, size_t size, const Deadline& deadline, size_t& sent) override {
        sent = 0;
        // The kernel takes bytes even after the instrument has closed its end;
        // they would be lost unseen and the write reported as done. A discard
        // that has just found the connection open and empty (before every query)
        // has already looked.
        const PeerState known = peer_;
        peer_ = PeerState::Unknown;
        if (known == PeerState::Closed || (known == PeerState::Unknown && peerClosed())) return VI_ERROR_CONN_LOST;
        while (sent < size) {
            // MSG_NOSIGNAL: a peer that has gone is a status, never a SIGPIPE.
            const ssize_t n = ::send(fd_.get(), buf + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ETIMEDOUT || errno == ENOTCONN))
                return VI_ERROR_CONN_LOST;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return VI_ERROR_IO;
            if (const ViStatus waited = awaitReady(fd_.get(), POLLOUT, deadline); waited < 0) return waited;
        }
        return VI_SUCCESS;
    }

    void discardInput() override {
        ViByte scratch[4096];
        peer_ = PeerState::Unknown;
        // A peer that never stops sending cannot keep the caller here: what is
        // left beyond the bound reaches the next read as it would have anyway.
        for (size_t dropped = 0; dropped < kDiscardMax;) {
            const ssize_t n = ::recv(fd_.get(), scratch, sizeof scratch, MSG_DONTWAIT);
            if (n > 0) {
                dropped += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Nothing more, or the peer closed: the next write or read reports that.
            if (n == 0) peer_ = PeerState::Closed;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) peer_ = PeerState::Open;
            return;
        }
    }

    ViStatus apply(const Attributes& a) override {
        const int nodelay = a.tcpNodelay ? 1 : 0;
        const int keepalive = a.tcpKeepalive ? 1 : 0;
        if (setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay) != 0 ||
            setsockopt(fd_.get(), SOL_SOCKET, SO_KEEPALIVE, &keepalive, sizeof keepalive) != 0)
            return VI_ERROR_SYSTEM_ERROR;
        return VI_SUCCESS;
    }

private:
    // True once the peer's close has arrived (a raw-socket instrument that
    // closes its side reads nothing more either).
    bool peerClosed() const {
        pollfd p{fd_.get(), POLLRDHUP, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
    }

    // Makes a blocking recv wait at most `waitMs` (-1: for ever). False when
    // the option cannot be set; the caller then waits with poll().
    bool receiveTimeout(int waitMs) {
        if (waitMs == receiveTimeoutMs_) return true;
        timeval tv{};
        if (waitMs > 0) {
            tv.tv_sec = waitMs / 1000;
            tv.tv_usec = static_cast<suseconds_t>(waitMs % 1000) * 1000;
        }
        if (setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
            receiveTimeoutMs_ = kUnset;
            return false;
        }
        receiveTimeoutMs_ = waitMs;
        return true;
    }

    static constexpr int kUnset = -2;
    static constexpr size_t kDiscardMax = size_t{1} << 20;

    // What the last discard learnt about the peer; used up by the next send.
    enum class PeerState {
        Unknown,
        Open,
        Closed
    };
    PeerState peer_ = PeerState::Unknown;
    UniqueFd fd_;
    int receiveTimeoutMs_ = kUnset;
};

// Connects within the deadline, then lets the socket block (see receive()).
ViStatus connectOne(const addrinfo& ai, const Deadline& deadline, UniqueFd& out) {
    UniqueFd fd;
    if (const ViStatus st = connectWithin(ai.ai_addr, ai.ai_addrlen, deadline, fd); st < 0) return st;
    // Connected, the socket blocks: receive() waits inside recv() with a
    // receive timeout, and every other call passes MSG_DONTWAIT.
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return VI_ERROR_RSRC_NFOUND;
    out = std::move(fd);
    return VI_SUCCESS;
}

}  // namespace

ViStatus openTcpLink(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out) {
    AddressList list;
    if (const ViStatus st = resolveHost(name.host, name.numericHost, name.port, list); st < 0) return st;

    // Every address of the host is tried in turn, all within one timeout.
    const Deadline deadline(attrs.tmoMs);
    ViStatus st = VI_ERROR_RSRC_NFOUND;
    UniqueFd fd;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        st = connectOne(*ai, deadline, fd);
        if (st == VI_SUCCESS || st == VI_ERROR_TMO) break;
    }
    if (st != VI_SUCCESS) return st;

    auto link = std::make_unique<TcpLink>(std::move(fd));
    if (const ViStatus a = link->apply(attrs); a < 0) return a;
    out = std::move(link);
    return VI_SUCCESS;
}

}  // namespace kvisa
