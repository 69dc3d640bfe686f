// viTerminate from another thread ends the read or write a session waits in,
// on each link, and leaves the session usable.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvisa.h"
#include "peers.h"

namespace {

enum class Link {
    Tcp,
    Serial
};

std::string name(const testing::TestParamInfo<Link>& info) { return info.param == Link::Tcp ? "Tcp" : "Serial"; }

// Long enough that a wait the terminate failed to end shows as a timeout,
// not as a pass.
constexpr ViUInt32 kLongTimeoutMs = 20000;

class Terminate : public testing::TestWithParam<Link> {
protected:
    void SetUp() override {
        const std::string resource = GetParam() == Link::Tcp ? tcp_.resource() : pty_.resource();
        ASSERT_EQ(viOpen(rm_, resource.c_str(), VI_NO_LOCK, 0, &vi_), VI_SUCCESS);
        if (GetParam() == Link::Tcp) tcp_.acceptOne();
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, kLongTimeoutMs), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    }
    void TearDown() override { viClose(vi_); }

    bool peerSends(const std::string& data) { return GetParam() == Link::Tcp ? tcp_.send(data) : pty_.send(data); }

    // Runs `operation` on a thread of its own, terminates it from this one
    // once it has started, and returns its status.
    template <typename Operation>
    ViStatus terminated(Operation operation) {
        std::atomic<bool> started{false};
        ViStatus status = VI_SUCCESS;
        std::thread waiter([&] {
            started = true;
            status = operation();
        });
        while (!started) std::this_thread::yield();
        // Before or during the wait: either way the request ends it.
        EXPECT_EQ(viTerminate(vi_, VI_NULL, VI_NULL), VI_SUCCESS);
        waiter.join();
        return status;
    }

    peers::Rm rm_;
    peers::TcpPeer tcp_;
    peers::Pty pty_;
    ViSession vi_ = VI_NULL;
};

TEST_P(Terminate, EndsAReadFromASilentPeerAndTheSessionReadsOnAfterwards) {
    std::string got;
    EXPECT_EQ(terminated([&] {
                  ViStatus status;
                  got = peers::readText(vi_, 256, status);
                  return status;
              }),
              VI_ERROR_ABORT);
    EXPECT_EQ(got, "");

    ASSERT_TRUE(peerSends("+1.250000\n"));
    ViStatus status;
    EXPECT_EQ(peers::readText(vi_, 256, status), "+1.250000\n");
    EXPECT_EQ(status, VI_SUCCESS_TERM_CHAR);
    // The request was used up by the read it ended.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 50), VI_SUCCESS);
    peers::readText(vi_, 256, status);
    EXPECT_EQ(status, VI_ERROR_TMO);
}

TEST_P(Terminate, EndsAWriteThePeerDoesNotTake) {
    // Far more than a socket's or a terminal's buffers hold, and the peer
    // reads nothing.
    const std::vector<ViByte> block(64u << 20, 'x');
    ViUInt32 sent = 0;
    EXPECT_EQ(terminated([&] { return viWrite(vi_, block.data(), static_cast<ViUInt32>(block.size()), &sent); }),
              VI_ERROR_ABORT);
    EXPECT_LT(sent, block.size());
}

// The request and the reply it would cancel arrive together, round after
// round: each read either takes bytes or is ended, and whatever it did not
// take is there for the next one; nothing is lost or read twice.
TEST_P(Terminate, RacingTheReplyItCancelsLosesAndDoublesNothing) {
    constexpr int kRounds = 200;
    std::string expected, received;
    for (int round = 0; round < kRounds; ++round) {
        // Appended piece by piece: GCC 12 at -O3 reports a false overlap
        // (-Wrestrict) for a literal followed by a temporary string.
        std::string reply = "R";
        reply += std::to_string(round);
        reply += '\n';
        expected += reply;
        std::thread canceller([&] { viTerminate(vi_, VI_NULL, VI_NULL); });
        ASSERT_TRUE(peerSends(reply));
        // One read may be ended by this round's request, one more by a request
        // that found no read in progress; a third must find the reply.
        for (int read = 0; read < 3 && received.size() < expected.size(); ++read) {
            ViStatus status;
            received += peers::readText(vi_, 256, status);
            ASSERT_TRUE(status == VI_SUCCESS_TERM_CHAR || status == VI_ERROR_ABORT)
                << "round " << round << ": " << status;
        }
        canceller.join();
        ASSERT_EQ(received, expected) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(EachLink, Terminate, testing::Values(Link::Tcp, Link::Serial), name);

TEST(TerminateArguments, AreChecked) {
    peers::Rm rm;
    peers::TcpPeer tcp;
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpen(rm, tcp.resource().c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(viTerminate(vi, 1, VI_NULL), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(viTerminate(vi, VI_NULL, 7), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(viTerminate(rm, VI_NULL, VI_NULL), VI_ERROR_NSUP_OPER);
    ASSERT_EQ(viClose(vi), VI_SUCCESS);
    EXPECT_EQ(viTerminate(vi, VI_NULL, VI_NULL), VI_ERROR_INV_OBJECT);
}

}  // namespace
