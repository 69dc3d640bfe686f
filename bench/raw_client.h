// The floor: the least a client can do for one query, on a raw socket or a
// raw pseudo-terminal, with nothing between the program and the system calls.
#ifndef BENCH_RAW_CLIENT_H
#define BENCH_RAW_CLIENT_H

#include <string>

class RawClient {
public:
    // Connects to 127.0.0.1:port with TCP_NODELAY, as the driver's sessions do.
    static RawClient tcp(int port);
    // Opens a terminal device (the simulator's pseudo-terminal) in raw mode.
    static RawClient serial(const std::string& path);

    RawClient(RawClient&& other) noexcept : fd_(other.fd_), socket_(other.socket_) { other.fd_ = -1; }
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    RawClient& operator=(RawClient&&) = delete;

    // Writes the line and reads up to and including the carriage return.
    // Returns the number of bytes of the reply, or -1.
    int query(const std::string& line, char* reply, int capacity);

    // Writes the bytes whole; false when they did not all go.
    bool send(const std::string& bytes);
    // Reads up to and including the byte `end`. Returns the number of bytes,
    // or -1.
    int readUntil(char end, char* reply, int capacity);

    // Drops input that has already arrived, as the driver does before each
    // query: the least that costs on this kind of link.
    void discardInput();

private:
    RawClient(int fd, bool socket) : fd_(fd), socket_(socket) {}
    int fd_ = -1;
    bool socket_ = true;
};

#endif
