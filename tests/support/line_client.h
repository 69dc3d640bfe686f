#ifndef TEST_SUPPORT_LINE_CLIENT_H
#define TEST_SUPPORT_LINE_CLIENT_H

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace simtest {

// A plain client of a line-oriented instrument link (loopback TCP or a
// pseudo-terminal), for tests that want to see exact bytes. Reads wait on a
// monotonic deadline with poll(); a missing reply throws instead of hanging.
class LineClient {
public:
    static LineClient tcp(int port);
    // Opens the slave side of a pty in raw mode.
    static LineClient serial(const std::string& path);

    LineClient(LineClient&& other) noexcept;
    LineClient& operator=(LineClient&& other) noexcept;
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;
    ~LineClient();

    void send(std::string_view bytes);
    // The next reply, with its terminator (CR or LF) still on it; nullopt if
    // the deadline passes or the peer closes first.
    std::optional<std::string> readRaw(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Everything up to and including the first `end` (which may span
    // several bytes); nullopt if the deadline passes or the peer closes first.
    std::optional<std::string> readUntil(std::string_view end,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends line + "\r" and returns the reply without its terminator; throws
    // when none comes.
    std::string query(const std::string& line);
    // Bytes already delivered and not yet read, without waiting.
    std::string pending();
    // True once the peer has closed the link (waits up to the timeout).
    bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    int fd() const { return fd_; }

private:
    LineClient(int fd, bool socket) : fd_(fd), socket_(socket) {}
    // Reads once, waiting until the deadline; false on timeout or end of stream.
    bool fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    bool socket_ = true;
    bool eof_ = false;
    std::string buffer_;
};

}  // namespace simtest

#endif
