/*
 * Starts a non-blocking connect, polls until the socket is writable or the deadline passes, then
 * asks the socket for the outcome. `out` is assigned only on success.
 */
#include "connect_within.h"

#include <netinet/in.h>

#include <cerrno>

#include "poll_wait.h"

namespace kvisa {

ViStatus connectWithin(const sockaddr* address, socklen_t length, const Deadline& deadline, UniqueFd& out) {
    UniqueFd fd(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd.valid()) return VI_ERROR_RSRC_NFOUND;
    int rc;
    do {
        rc = ::connect(fd.get(), address, length);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno != EINPROGRESS) return VI_ERROR_RSRC_NFOUND;
        switch (waitReady(fd.get(), POLLOUT, deadline)) {
            case Ready::Yes: break;
            case Ready::TimedOut: return VI_ERROR_TMO;
            case Ready::Failed:
            case Ready::Aborted: return VI_ERROR_RSRC_NFOUND;
        }
        int err = 0;
        socklen_t len = sizeof err;
        // Writable only means that the attempt has ended; SO_ERROR tells how, for example
        // ECONNREFUSED when nothing listens on the port.
        if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return VI_ERROR_RSRC_NFOUND;
    }
    out = std::move(fd);
    return VI_SUCCESS;
}

}  // namespace kvisa
