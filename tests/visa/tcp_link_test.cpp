// The raw TCP socket link against a peer on loopback.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvisa.h"
#include "peers.h"

using peers::readText;
using peers::writeText;

namespace {

class TcpLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.listening());
        ASSERT_EQ(viOpen(rm_, peer_.resource().c_str(), VI_NO_LOCK, 0, &vi_), VI_SUCCESS);
        peer_.acceptOne();
        ASSERT_GE(peer_.conn(), 0);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    }
    void TearDown() override { viClose(vi_); }

    void termchar(char c, bool enabled) {
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, static_cast<unsigned char>(c)), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, enabled ? VI_TRUE : VI_FALSE), VI_SUCCESS);
    }

    peers::Rm rm_;
    peers::TcpPeer peer_;
    ViSession vi_ = VI_NULL;
};

TEST_F(TcpLink, ReadsStopAtTermcharAndKeepTheRestForTheNextRead) {
    termchar('\r', true);
    ASSERT_TRUE(peer_.send("first\rsecond\rthi"));
    ViStatus st;
    EXPECT_EQ(readText(vi_, 256, st), "first\r");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(readText(vi_, 256, st), "second\r");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
    ASSERT_TRUE(peer_.send("rd\r"));
    EXPECT_EQ(readText(vi_, 256, st), "third\r");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
}

TEST_F(TcpLink, KeptBytesAreServedInPiecesWhenTheCountIsSmall) {
    termchar('\n', true);
    ASSERT_TRUE(peer_.send("a\nbcdef\n"));
    ViStatus st;
    EXPECT_EQ(readText(vi_, 256, st), "a\n");
    EXPECT_EQ(readText(vi_, 3, st), "bcd");
    EXPECT_EQ(st, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(readText(vi_, 3, st), "ef\n");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
}

TEST_F(TcpLink, WithTermcharDisabledTheTermcharIsJustData) {
    termchar('\r', false);
    ASSERT_TRUE(peer_.send("ab\rcd\r"));
    ViStatus st;
    EXPECT_EQ(readText(vi_, 6, st), "ab\rcd\r");
    EXPECT_EQ(st, VI_SUCCESS_MAX_CNT);
}

// Replies of 256 bytes and around it, read with the driver's 256-byte buffer.
TEST_F(TcpLink, CountAndTermcharAtTheBufferBoundary) {
    termchar('\r', true);
    struct Case {
        std::string sent;
        std::vector<std::pair<std::string, ViStatus>> reads;
    };
    const std::string a255(255, 'a');
    const std::string b256(256, 'b');
    const std::string c299(299, 'c');
    const Case cases[] = {
        {a255 + "\r", {{a255 + "\r", VI_SUCCESS_TERM_CHAR}}},
        {b256 + "\r", {{b256, VI_SUCCESS_MAX_CNT}, {"\r", VI_SUCCESS_TERM_CHAR}}},
        {c299 + "\r", {{c299.substr(0, 256), VI_SUCCESS_MAX_CNT}, {std::string(43, 'c') + "\r", VI_SUCCESS_TERM_CHAR}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(peer_.send(c.sent));
        for (const auto& [text, status] : c.reads) {
            ViStatus st;
            EXPECT_EQ(readText(vi_, 256, st), text) << "reply of " << c.sent.size() << " bytes";
            EXPECT_EQ(st, status) << "reply of " << c.sent.size() << " bytes";
        }
    }
}

TEST_F(TcpLink, TimeoutReportsTheBytesThatDidArrive) {
    struct Case {
        bool termcharEn;
        std::string sent;
    };
    for (const Case& c : {Case{true, "partial"}, Case{false, "short"}, Case{true, ""}}) {
        termchar('\n', c.termcharEn);
        if (!c.sent.empty()) {
            ASSERT_TRUE(peer_.send(c.sent));
        }
        ViStatus st;
        EXPECT_EQ(readText(vi_, 64, st), c.sent);
        EXPECT_EQ(st, VI_ERROR_TMO) << "sent '" << c.sent << "'";
    }
}

// Reads wait inside recv() bounded by a receive timeout the link keeps from
// one read to the next; a new session timeout must bound the next read, in
// either direction. (A read bound by an infinite wait that is left in place
// would never return here.)
TEST_F(TcpLink, EachReadWaitsForTheTimeoutInForceThen) {
    termchar('\r', true);
    ViStatus st;
    for (const ViUInt32 timeout : {ViUInt32{VI_TMO_INFINITE}, ViUInt32{50}, ViUInt32{VI_TMO_INFINITE}, ViUInt32{0}}) {
        SCOPED_TRACE(timeout);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, timeout), VI_SUCCESS);
        ASSERT_TRUE(peer_.send("reply\r"));
        if (timeout == 0) {
            // An immediate read takes only what has arrived; make sure it has.
            ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
            ASSERT_EQ(readText(vi_, 1, st), "r");
            ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 0), VI_SUCCESS);
            EXPECT_EQ(readText(vi_, 64, st), "eply\r");
        } else {
            EXPECT_EQ(readText(vi_, 64, st), "reply\r");
        }
        EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
        if (timeout != VI_TMO_INFINITE) {
            EXPECT_EQ(readText(vi_, 64, st), "");
            EXPECT_EQ(st, VI_ERROR_TMO);
        }
    }
}

TEST_F(TcpLink, AClosedPeerIsALostConnectionNotATimeout) {
    // The timeout is long so that a library treating the close as silence
    // would be caught returning VI_ERROR_TMO.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    termchar('\n', true);
    ASSERT_TRUE(peer_.send("last\nunfinished"));
    peer_.closeConn();
    ViStatus st;
    EXPECT_EQ(readText(vi_, 256, st), "last\n");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(readText(vi_, 256, st), "unfinished");
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
    EXPECT_EQ(readText(vi_, 256, st), "");
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
}

TEST_F(TcpLink, WritesToAGonePeerFailWithoutSigpipe) {
    for (const bool reset : {false, true}) {
        peers::TcpPeer other;
        ViSession s = VI_NULL;
        ASSERT_EQ(viOpen(rm_, other.resource().c_str(), VI_NO_LOCK, 0, &s), VI_SUCCESS);
        other.acceptOne();
        if (reset)
            other.resetConn();
        else
            other.closeConn();
        // The first writes may still be taken by the kernel; the peer's reset
        // then makes the next one fail. SIGPIPE would end the test program here.
        ViStatus st = VI_SUCCESS;
        for (int i = 0; i < 100 && st == VI_SUCCESS; ++i) st = writeText(s, "*IDN?\r");
        EXPECT_EQ(st, VI_ERROR_CONN_LOST) << (reset ? "reset" : "closed");
        viClose(s);
    }
}

// Bytes written after the instrument closed its end are lost; the kernel would
// take them all the same, so the close must be noticed before writing.
TEST_F(TcpLink, AWriteAfterThePeerClosedIsALostConnection) {
    peer_.closeConn();
    // On loopback the close has reached us once close() returned; a read
    // confirms it without consuming anything a write could need.
    ViStatus st;
    EXPECT_EQ(readText(vi_, 256, st), "");
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
    EXPECT_EQ(writeText(vi_, "*IDN?\r"), VI_ERROR_CONN_LOST);
}

TEST_F(TcpLink, ALargeWriteArrivesWhole) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 5000), VI_SUCCESS);
    std::string big(8 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    std::string received;
    std::thread reader([&] { received = peers::readExactly(peer_.conn(), big.size()); });
    ViUInt32 sent = 0;
    EXPECT_EQ(viWrite(vi_, reinterpret_cast<const ViByte*>(big.data()), static_cast<ViUInt32>(big.size()), &sent),
              VI_SUCCESS);
    reader.join();
    EXPECT_EQ(sent, big.size());
    EXPECT_TRUE(received == big);
}

TEST_F(TcpLink, AWriteThePeerDoesNotTakeTimesOutWithACount) {
    const std::vector<ViByte> big(64 << 20, 'x');  // more than loopback buffers hold
    ViUInt32 sent = 0;
    EXPECT_EQ(viWrite(vi_, big.data(), static_cast<ViUInt32>(big.size()), &sent), VI_ERROR_TMO);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, big.size());
}

// The peer stops reading and a write stops part-way: the instrument holds
// the start of a line. A later write must not become the rest of that line;
// it fails and sends nothing, and the peer sees only the first write's bytes.
TEST_F(TcpLink, AfterAWriteStopsPartWayLaterWritesFailAndSendNothing) {
    const std::vector<ViByte> big(64 << 20, 'x');
    ViUInt32 sent = 0;
    ASSERT_EQ(viWrite(vi_, big.data(), static_cast<ViUInt32>(big.size()), &sent), VI_ERROR_TMO);
    ASSERT_GT(sent, 0u);
    ViUInt32 next = 99;
    EXPECT_EQ(viWrite(vi_, reinterpret_cast<ViConstBuf>("NEXT\r"), 5, &next), VI_ERROR_IO);
    EXPECT_EQ(next, 0u);
    EXPECT_EQ(writeText(vi_, "*IDN?\r"), VI_ERROR_IO);
    ASSERT_EQ(viClose(vi_), VI_SUCCESS);
    vi_ = VI_NULL;
    const std::string arrived = peers::readExactly(peer_.conn(), size_t{sent} + 64);  // until the close
    EXPECT_EQ(arrived.size(), sent);
    EXPECT_EQ(arrived.find_first_not_of('x'), std::string::npos);
}

// What the driver does before each query: a late reply to an earlier query
// must not be taken as the answer to the next.
TEST_F(TcpLink, FlushDiscardsKeptAndArrivedInput) {
    ViStatus st;
    // Kept bytes: the rest of a reply after its terminator.
    termchar('\r', true);
    ASSERT_TRUE(peer_.send("old\rstale\r"));
    ASSERT_EQ(readText(vi_, 256, st), "old\r");
    EXPECT_EQ(viFlush(vi_, VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD), VI_SUCCESS);
    ASSERT_TRUE(peer_.send("fresh\r"));
    EXPECT_EQ(readText(vi_, 256, st), "fresh\r");

    // Arrived bytes: reading the first byte of a late reply proves the rest
    // of it is waiting in the socket.
    termchar('\r', false);
    ASSERT_TRUE(peer_.send("late\r"));
    ASSERT_EQ(readText(vi_, 1, st), "l");
    EXPECT_EQ(viFlush(vi_, VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD), VI_SUCCESS);
    termchar('\r', true);
    ASSERT_TRUE(peer_.send("answer\r"));
    EXPECT_EQ(readText(vi_, 256, st), "answer\r");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
}

// Finds the library's socket by its local port (the peer's remote port).
int librarySocket(const peers::TcpPeer& peer) {
    sockaddr_storage remote{};
    socklen_t len = sizeof remote;
    getpeername(peer.conn(), reinterpret_cast<sockaddr*>(&remote), &len);
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_storage local{};
        socklen_t l = sizeof local;
        if (fd == peer.conn() || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &l) != 0) continue;
        if (l == len && local.ss_family == remote.ss_family &&
            reinterpret_cast<sockaddr_in*>(&local)->sin_port == reinterpret_cast<sockaddr_in*>(&remote)->sin_port)
            return fd;
    }
    return -1;
}

int option(int fd, int level, int name) {
    int v = -1;
    socklen_t len = sizeof v;
    getsockopt(fd, level, name, &v, &len);
    return v != 0;
}

TEST_F(TcpLink, NoDelayAndKeepAliveFollowTheirAttributes) {
    const int fd = librarySocket(peer_);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_NODELAY), 1);  // defaults, applied at open
    EXPECT_EQ(option(fd, SOL_SOCKET, SO_KEEPALIVE), 0);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TCPIP_NODELAY, VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TCPIP_KEEPALIVE, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_EQ(option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
}

TEST_F(TcpLink, WritesGoOutUnchanged) {
    // No terminator is added on a socket: the driver appends its own.
    ASSERT_EQ(writeText(vi_, "VOLT 1.5\r"), VI_SUCCESS);
    ASSERT_EQ(writeText(vi_, "OUTP ON\n"), VI_SUCCESS);
    EXPECT_EQ(peers::readExactly(peer_.conn(), 17), "VOLT 1.5\rOUTP ON\n");
}

TEST(TcpOpen, UnreachableResourcesAreNotFound) {
    peers::Rm rm;
    const std::string names[] = {
        "TCPIP0::127.0.0.1::" + std::to_string(peers::closedPort()) + "::SOCKET",
        "TCPIP0::no-such-host.invalid::5025::SOCKET",
    };
    for (const std::string& name : names) {
        ViSession vi = 0x1234;
        EXPECT_EQ(viOpen(rm, name.c_str(), VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND) << name;
        EXPECT_EQ(vi, VI_NULL) << name;
    }
}

}  // namespace
