#ifndef QRVSIM_TCP_LISTENER_H
#define QRVSIM_TCP_LISTENER_H

#include <string>

#include "unique_fd.h"

namespace qrvsim {

// A non-blocking listening IPv4 socket.
class TcpListener {
public:
    // Binds host:port (port 0 picks a free one); false with a message on failure.
    bool open(const std::string& host, int port, std::string* error);
    int fd() const { return fd_.get(); }
    int port() const { return port_; }
    // Accepts one pending client, non-blocking. An invalid fd when none could
    // be taken, with errno's value in *error (EAGAIN when none waits).
    UniqueFd accept(int* error);

private:
    UniqueFd fd_;
    int port_ = 0;
};

}  // namespace qrvsim

#endif
