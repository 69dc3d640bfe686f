/*
 * Exchanges lines with a peer over one descriptor, a TCP socket or a terminal. Incoming bytes
 * enter buffer_ through fill; readRaw and readUntil cut pieces off its front and call fill until
 * they find their end mark or the deadline passes, so bytes behind a cut serve the next read.
 * After fill has seen the end of the stream it sets eof_, and reads are then served from the
 * buffer alone.
 */
#include "line_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace simtest {

namespace {

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Rounds up, so that a remaining 0.2 ms waits 1 ms instead of spinning on zero timeouts. A passed
// deadline gives 0, because poll would take a negative timeout as waiting for ever.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

LineClient LineClient::tcp(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw systemError("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // close may overwrite errno, and the message needs the reason connect failed.
        int saved = errno;
        ::close(fd);
        errno = saved;
        throw systemError("connect to 127.0.0.1:" + std::to_string(port));
    }
    // Without Nagle's algorithm a short line leaves at once instead of waiting for earlier data to
    // be acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return LineClient(fd, true);
}

LineClient LineClient::serial(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw systemError("open " + path);
    // Raw mode turns off echo, line buffering and CR/LF translation, which would change the bytes
    // a test wants to see.
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    return LineClient(fd, false);
}

LineClient::LineClient(LineClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), socket_(other.socket_), eof_(other.eof_), buffer_(std::move(other.buffer_)) {}

LineClient& LineClient::operator=(LineClient&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        socket_ = other.socket_;
        eof_ = other.eof_;
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

LineClient::~LineClient() {
    if (fd_ >= 0) ::close(fd_);
}

void LineClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process. It exists only for sockets, so a terminal goes through
        // write.
        ssize_t n =
            socket_ ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) : ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw systemError("send");
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

bool LineClient::fill(std::chrono::steady_clock::time_point deadline) {
    if (eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, remainingMs(deadline));
    if (ready < 0) {
        // True here means "look again", not "bytes came": the callers loop and come back with the
        // same deadline.
        if (errno == EINTR) return true;
        throw systemError("poll");
    }
    if (ready == 0) return false;
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
        buffer_.append(buf, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && errno == EINTR) return true;
    // Read errors count as the end too; on Linux a pty slave gets EIO once its master is closed.
    eof_ = true;
    return false;
}

std::optional<std::string> LineClient::readRaw(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The cut falls after the first terminator byte, so "1\r\n" yields "1\r" and leaves "\n"
        // for the next read.
        size_t end = buffer_.find_first_of("\r\n");
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end + 1);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (!fill(deadline)) return std::nullopt;
    }
}

std::optional<std::string> LineClient::readUntil(std::string_view end, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Searches from the front each time, since the end mark may arrive split over two reads.
        size_t at = buffer_.find(end);
        if (at != std::string::npos) {
            std::string out = buffer_.substr(0, at + end.size());
            buffer_.erase(0, at + end.size());
            return out;
        }
        if (!fill(deadline)) return std::nullopt;
    }
}

std::string LineClient::query(const std::string& line) {
    send(line + "\r");
    std::optional<std::string> reply = readRaw();
    if (!reply) throw std::runtime_error("no reply to '" + line + "'");
    reply->pop_back();
    return *reply;
}

std::string LineClient::pending() {
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (eof_ || ::poll(&p, 1, 0) <= 0) break;
        // poll has just reported the descriptor readable, so a deadline of now is enough. The
        // bytes stay in buffer_ and a later read still returns them.
        if (!fill(std::chrono::steady_clock::now())) break;
    }
    return buffer_;
}

bool LineClient::waitClosed(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!eof_) {
        // fill returns false both for a timeout and for the end of the stream; eof_ tells them
        // apart.
        if (!fill(deadline) && !eof_) return false;
    }
    return true;
}

}  // namespace simtest
