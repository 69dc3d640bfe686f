/*
 * Opens a loopback TCP connection or a terminal and does plain blocking request and reply
 * exchanges on it. Both factories yield the same kind of object, and socket_ picks the system
 * calls where the two differ.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

RawClient RawClient::tcp(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("raw client: no socket");
    // Owns the descriptor from here on, so a throw below still closes it.
    RawClient client(fd, true);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("raw client: cannot connect");
    // Without this, a small request could be held back until earlier data is acknowledged, which
    // would distort the timing.
    int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        throw std::runtime_error("raw client: cannot set TCP_NODELAY");
    return client;
}

RawClient RawClient::serial(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("raw client: cannot open " + path);
    RawClient client(fd, false);
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) throw std::runtime_error("raw client: not a terminal: " + path);
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;  // a read waits for at least one byte
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) throw std::runtime_error("raw client: cannot set raw mode");
    return client;
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

void RawClient::discardInput() {
    if (!socket_) {
        ::tcflush(fd_, TCIFLUSH);
        return;
    }
    char scratch[4096];
    // MSG_DONTWAIT makes recv() fail once the queue is empty, which ends the loop instead of
    // blocking.
    while (::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {}
}

// MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE. A partial write
// counts as failure.
bool RawClient::send(const std::string& bytes) {
    const ssize_t sent =
        socket_ ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) : ::write(fd_, bytes.data(), bytes.size());
    return sent == static_cast<ssize_t>(bytes.size());
}

// Looks for the end byte only at the end of each read: "AB" then "C\r" returns 4. A full buffer
// returns capacity without it, and no terminating zero is added.
int RawClient::readUntil(char end, char* reply, int capacity) {
    int length = 0;
    while (length < capacity) {
        const ssize_t got = ::read(fd_, reply + length, static_cast<size_t>(capacity - length));
        if (got <= 0) return -1;
        length += static_cast<int>(got);
        if (reply[length - 1] == end) return length;
    }
    return length;
}

// The caller's line must carry its own terminator; the returned length includes the reply's '\r'.
int RawClient::query(const std::string& line, char* reply, int capacity) {
    if (!send(line)) return -1;
    return readUntil('\r', reply, capacity);
}
