// The baseline: the least a client can do for one query on a raw socket.
#ifndef BENCH_RAW_CLIENT_H
#define BENCH_RAW_CLIENT_H

#include <string>

class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Writes the line and reads up to and including the carriage return.
    // Returns the number of bytes of the reply, or -1.
    int query(const std::string& line, char* reply, int capacity);

private:
    int fd_ = -1;
};

#endif
