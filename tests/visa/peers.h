// The other end of a link, played by the test: a TCP listener on loopback
// and the master side of a pseudo-terminal.
#ifndef KVISA_TEST_PEERS_H
#define KVISA_TEST_PEERS_H

#include <string>

#include "kvisa.h"

namespace peers {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset();

private:
    int fd_ = -1;
};

// Writes all of `data`; false on failure.
bool sendAll(int fd, const std::string& data);
// Reads until `stop` has arrived (or `max` bytes); gives up after a
// generous safety limit so that a broken library fails the test, not hangs it.
std::string readUntil(int fd, char stop, size_t max = 1 << 20);
std::string readExactly(int fd, size_t n);

// Listens on a loopback port chosen by the system; accepts on demand.
class TcpPeer {
public:
    explicit TcpPeer(bool ipv6 = false);
    bool listening() const { return listener_.get() >= 0; }
    unsigned port() const { return port_; }
    std::string resource() const;  // TCPIP0::127.0.0.1::<port>::SOCKET
    // Takes the connection the library made (it waits in the backlog).
    void acceptOne();
    int conn() const { return conn_.get(); }
    bool send(const std::string& data) { return sendAll(conn_.get(), data); }
    void closeConn() { conn_.reset(); }
    // Closes with a reset instead of an orderly end.
    void resetConn();

private:
    Fd listener_;
    Fd conn_;
    unsigned port_ = 0;
    bool ipv6_ = false;
};

// A loopback port nobody listens on.
unsigned closedPort();

class Pty {
public:
    Pty();
    int master() const { return master_.get(); }
    const std::string& slavePath() const { return slave_; }
    std::string resource() const { return "ASRL" + slave_ + "::INSTR"; }
    bool send(const std::string& data) { return sendAll(master_.get(), data); }
    void closeMaster() { master_.reset(); }

private:
    Fd master_;
    std::string slave_;
};

// A resource manager for one test.
class Rm {
public:
    Rm();
    ~Rm();
    Rm(const Rm&) = delete;
    Rm& operator=(const Rm&) = delete;
    ViSession get() const { return rm_; }
    operator ViSession() const { return rm_; }

private:
    ViSession rm_ = VI_NULL;
};

// viRead into a string; the status goes to `status`.
std::string readText(ViSession vi, ViUInt32 count, ViStatus& status);
ViStatus writeText(ViSession vi, const std::string& text);

}  // namespace peers

#endif
