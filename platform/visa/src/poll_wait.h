// Waits for one descriptor to become ready, until a deadline.
#ifndef KVISA_POLL_WAIT_H
#define KVISA_POLL_WAIT_H

#include <poll.h>
#include <unistd.h>

#include <cstdint>

#include <cerrno>

#include "deadline.h"
#include "kvisa.h"

namespace kvisa {

enum class Ready {
    Yes,
    TimedOut,
    Failed,
    Aborted
};

// `events` is POLLIN or POLLOUT. Hang-up and error conditions count as ready:
// the following read or write reports what happened. A termination request
// on the deadline's abort descriptor ends the wait, and is used up by it.
inline Ready waitReady(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {deadline.abortFd(), POLLIN, 0}};
        const int n = ::poll(p, deadline.abortFd() >= 0 ? 2 : 1, deadline.pollMs());
        if (n > 0 && (p[1].revents & POLLIN)) {
            uint64_t requests = 0;
            (void)!::read(deadline.abortFd(), &requests, sizeof requests);
            return Ready::Aborted;
        }
        if (n > 0) return (p[0].revents & POLLNVAL) ? Ready::Failed : Ready::Yes;
        if (n == 0) {
            if (deadline.expired()) return Ready::TimedOut;
            continue;  // poll() woke a little early; the deadline decides
        }
        if (errno != EINTR) return Ready::Failed;
    }
}

// The same wait as a status: success, VI_ERROR_TMO, VI_ERROR_ABORT or
// VI_ERROR_IO.
inline ViStatus awaitReady(int fd, short events, const Deadline& deadline) {
    switch (waitReady(fd, events, deadline)) {
        case Ready::Yes: return VI_SUCCESS;
        case Ready::TimedOut: return VI_ERROR_TMO;
        case Ready::Aborted: return VI_ERROR_ABORT;
        case Ready::Failed: break;
    }
    return VI_ERROR_IO;
}

}  // namespace kvisa

#endif
