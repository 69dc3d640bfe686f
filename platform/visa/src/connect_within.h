// A TCP connect that gives up at a deadline.
#ifndef KVISA_CONNECT_WITHIN_H
#define KVISA_CONNECT_WITHIN_H

#include <sys/socket.h>

#include "deadline.h"
#include "kvisa.h"
#include "unique_fd.h"

namespace kvisa {

// Connects a new non-blocking TCP socket to `address`, waiting with poll()
// until the deadline. On success `out` holds the socket, still non-blocking.
// VI_ERROR_TMO when the deadline passed first; VI_ERROR_RSRC_NFOUND for every
// other failure, a termination request on the deadline's abort descriptor
// included.
ViStatus connectWithin(const sockaddr* address, socklen_t length, const Deadline& deadline, UniqueFd& out);

}  // namespace kvisa

#endif
