// The driver on GPIB through qrv-sim's Prologix-compatible adapter face, over
// TCP and a pseudo-terminal: what the GPIB row of the interface panel uses.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "driver_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Drives one or two sessions on the simulated supply over both adapter links, and checks that
// payload bytes, timeouts, aborts and lost links behave the same on each. A parameterised test
// builds its own SimSession, scripts the simulator with faults or canned replies, and then uses
// driver calls or raw VISA calls. Several tests end by setting a voltage and querying it, because
// a reply left over from the disturbed exchange would turn up there as a wrong value. The last
// test stands apart: it has no simulator and asks about a board without an adapter setting.
class GpibAdapter : public ::testing::TestWithParam<Link> {};
INSTANTIATE_TEST_SUITE_P(Ways, GpibAdapter, ::testing::Values(Link::GpibTcp, Link::GpibPty),
                         [](const auto& info) { return std::string(linkName(info.param)); });

TEST_P(GpibAdapter, ADescriptionWithReservedBytesReachesTheSupplyWhole) {
    SimSession s(GetParam());
    ASSERT_GE(s.openStatus(), 0);
    // Empties the log so that the three entries compared at the end are the three lines sent
    // below, not something from opening.
    s.sim().clearLog();
    // The driver takes '+' in a description (and refuses control bytes);
    // CR, LF and ESC go through the same session as the caller's own bytes.
    ASSERT_GE(KORVEL_ConfigDesc(s.vi(), "", "rack+2 ++bay"), 0);
    ViChar desc[300] = {};
    ASSERT_GE(KORVEL_DescQuery(s.vi(), "", desc), 0);
    EXPECT_THAT(std::string(desc), HasSubstr("rack+2 ++bay"));
    // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
    // and 'c' is one.
    const std::string raw =
        "SYST:NET:DESC \"a\rb\x1b"
        "c\nd+\"";
    ViUInt32 sent = 0;
    ASSERT_EQ(viWrite(s.vi(), reinterpret_cast<const ViByte*>(raw.data()), static_cast<ViUInt32>(raw.size()), &sent),
              VI_SUCCESS);
    // The count covers the caller's own 24 bytes; escape bytes the adapter protocol puts in front
    // of some of them must not be added.
    EXPECT_EQ(sent, raw.size());
    // The raw text must come back as one entry although it contains a CR and an LF; ending the
    // message at either would split it.
    EXPECT_THAT(s.sim().log(3), ElementsAre("SYST:NET:DESC rack+2 ++bay", "SYST:NET:DESC?", raw));
}

TEST_P(GpibAdapter, AReplySlowerThanTheAdaptersWaitIsReadWholeAndNothingIsLeftForTheNext) {
    SimSession s(GetParam());
    ASSERT_GE(s.openStatus(), 0);
    viSetAttribute(s.vi(), VI_ATTR_TMO_VALUE, 10000);
    // Longer than the adapter's per-character wait, well within the session's.
    s.sim().fault("SLOW 900 MATCH *IDN?");
    ViChar id[300] = {};
    ASSERT_GE(KORVEL_idQuery(s.vi(), id), 0);
    EXPECT_THAT(std::string(id), HasSubstr("Valdring"));
    s.sim().fault("NONE");
    // Starting from -1 means a query that succeeds without writing its result cannot pass the
    // comparison below.
    ViReal64 volts = -1;
    ASSERT_GE(KORVEL_GenerateDCVolt(s.vi(), 3.5), 0);
    ASSERT_GE(KORVEL_OutputVoltQuery(s.vi(), &volts), 0);
    EXPECT_DOUBLE_EQ(volts, 3.5);
}

TEST_P(GpibAdapter, ALateReplyIsClearedAndNeverTakenForTheNextOne) {
    SimSession s(GetParam());
    ASSERT_GE(s.openStatus(), 0);
    s.sim().fault("SLOW 1500 MATCH *IDN?");
    ViChar id[300] = {};
    EXPECT_EQ(KORVEL_idQuery(s.vi(), id), VI_ERROR_TMO);  // the fixture's 300 ms
    s.sim().fault("NONE");
    // The late reply may still be on its way when the next exchange starts, so that exchange gets
    // more than the fixture's 300 ms.
    viSetAttribute(s.vi(), VI_ATTR_TMO_VALUE, 5000);
    ViReal64 volts = -1;
    ASSERT_GE(KORVEL_GenerateDCVolt(s.vi(), 2.25), 0);
    ASSERT_GE(KORVEL_OutputVoltQuery(s.vi(), &volts), 0);
    EXPECT_DOUBLE_EQ(volts, 2.25);
}

// Awkward replies through the adapter: each read as the session's read rules
// say, ended by EOI where the supply sent one, and the next query gets its own
// reply.
TEST_P(GpibAdapter, AwkwardRepliesAreReadWholeAndLeaveNothingBehind) {
    SimSession s(GetParam());
    ASSERT_GE(s.openStatus(), 0);
    // Sizes are chosen around the 256-byte read buffer. 255 letters and the CR fill it exactly and
    // still end normally; 256 letters leave the CR unread, and 300 leave 44 letters and the CR.
    // NoEoi times out but must still hand over the 7.5 it received.
    const struct {
        const char* name;
        std::function<void(simtest::Sim&)> arm;
        ViStatus status;
        // A std::string with an explicit length, since NulBytes holds zeros: 3 for 7.5, 2 zeros, 2
        // for comma and space, 4 for junk and the CR make 12.
        std::string bytes;
    } kCases[] = {
        {"Reply255", [](simtest::Sim& m) { m.fault("OVERSIZE 255 MATCH MEAS:VOLT?"); }, VI_SUCCESS,
         std::string(255, 'A') + "\r"},
        {"Reply256", [](simtest::Sim& m) { m.fault("OVERSIZE 256 MATCH MEAS:VOLT?"); }, VI_SUCCESS_MAX_CNT,
         std::string(256, 'A')},
        {"Reply300", [](simtest::Sim& m) { m.fault("OVERSIZE 300 MATCH MEAS:VOLT?"); }, VI_SUCCESS_MAX_CNT,
         std::string(256, 'A')},
        {"NulBytes", [](simtest::Sim& m) { m.cannedReply("MEAS:VOLT?", "7.5\\x00\\x00, junk"); }, VI_SUCCESS,
         std::string("7.5\0\0, junk\r", 12)},
        {"EndMarkerBytes", [](simtest::Sim& m) { m.cannedReply("MEAS:VOLT?", "7.5\\xfe\\xfe, \\xfe"); }, VI_SUCCESS,
         std::string("7.5\xfe\xfe, \xfe\r")},
        {"NoEoi", [](simtest::Sim& m) { m.cannedReply("MEAS:VOLT?", "7.5\\c"); }, VI_ERROR_TMO, "7.5"},
        {"Silence", [](simtest::Sim& m) { m.fault("SILENT MATCH MEAS:VOLT?"); }, VI_ERROR_TMO, ""},
    };
    for (const auto& c : kCases) {
        c.arm(s.sim());
        viFlush(s.vi(), VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD);
        ViUInt32 n = 0;
        // Written raw because KORVEL_MeasureDCVolt sends the long header, which the short MATCH
        // text is not meant for, and would not show the reply byte for byte.
        ASSERT_EQ(viWrite(s.vi(), reinterpret_cast<const ViByte*>("MEAS:VOLT?"), 10, &n), VI_SUCCESS) << c.name;
        ViByte buf[256];
        ViUInt32 got = 0;
        EXPECT_EQ(viRead(s.vi(), buf, sizeof buf, &got), c.status) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), c.bytes) << c.name;
        // A case arms either a canned reply or a fault, so both are taken back before the check
        // query and the next round.
        s.sim().control("SIM:REPLY:CLEAR");
        s.sim().fault("NONE");
        ViReal64 volts = -1;
        ASSERT_GE(KORVEL_GenerateDCVolt(s.vi(), 1.25), 0) << c.name;
        ASSERT_GE(KORVEL_OutputVoltQuery(s.vi(), &volts), 0) << c.name;
        EXPECT_DOUBLE_EQ(volts, 1.25) << c.name;
    }
}

TEST_P(GpibAdapter, TerminateEndsAQueryWaitingForASlowReply) {
    SimSession s(GetParam());
    ASSERT_GE(s.openStatus(), 0);
    // Both the timeout and the 5000 delay are far off, so only the terminate call can end the
    // query early.
    viSetAttribute(s.vi(), VI_ATTR_TMO_VALUE, 20000);
    s.sim().fault("SLOW 5000 MATCH MEASURE:VOLTAGE?");
    s.sim().clearLog();
    ViStatus st = VI_SUCCESS;
    ViReal64 volts = -1;
    // The thread writes st and volts by reference, so they are read only after join. The checks
    // before the join are EXPECTs, since an ASSERT would return and destroy a thread that is still
    // joinable.
    std::thread caller([&] { st = KORVEL_MeasureDCVolt(s.vi(), &volts); });
    // Once the query has reached the supply, the caller waits for the late
    // reply: the stop must end that wait, not race the thread's start.
    EXPECT_EQ(s.sim().log(1).size(), 1u);
    EXPECT_EQ(viTerminate(s.vi(), VI_NULL, VI_NULL), VI_SUCCESS);
    caller.join();
    EXPECT_EQ(st, VI_ERROR_ABORT);
    s.sim().fault("NONE");
    ASSERT_GE(KORVEL_GenerateDCVolt(s.vi(), 4.75), 0);
    ASSERT_GE(KORVEL_OutputVoltQuery(s.vi(), &volts), 0);
    EXPECT_DOUBLE_EQ(volts, 4.75);
}

TEST_P(GpibAdapter, TwoSuppliesOnOneAdapterFromTwoThreadsEachGetTheirOwnReplies) {
    SimSession s(GetParam(), simtest::SimOptions{.extraArgs = {"--gpib-address", "5,12"}});
    ASSERT_GE(s.openStatus(), 0);
    ViSession twelve = 0;
    ASSERT_GE(KORVEL_init("GPIB0::12::INSTR", 1, 1, &twelve), 0);
    // Each waits its turn on the adapter while the other's exchange runs:
    // the fixture's short timeout is not what this is about.
    viSetAttribute(s.vi(), VI_ATTR_TMO_VALUE, 10000);
    // Both threads count their failures here, and the total is checked once they have been joined.
    std::atomic<int> wrong{0};
    // Only the supply at 12 has a serial number ending in its address.
    auto worker = [&](ViSession vi, bool isTwelve, double volts) {
        for (int i = 0; i < 25; ++i) {
            ViChar id[300] = {};
            // Having the serial number of 12 must agree with being the session at 12; a mismatch
            // either way means a reply went to the wrong session.
            if (KORVEL_idQuery(vi, id) < 0 || (std::string(id).find("SN123412") != std::string::npos) != isTwelve)
                ++wrong;
            ViReal64 got = -1;
            if (KORVEL_GenerateDCVolt(vi, volts) < 0 || KORVEL_OutputVoltQuery(vi, &got) < 0 || got != volts) ++wrong;
        }
    };
    std::thread a(worker, s.vi(), false, 1.5);
    std::thread b(worker, twelve, true, 4.5);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    KORVEL_close(twelve);
}

TEST_P(GpibAdapter, APulledAdapterIsALostLinkForEverySessionOnIt) {
    SimSession s(GetParam(), simtest::SimOptions{.extraArgs = {"--gpib-address", "5,12"}});
    ASSERT_GE(s.openStatus(), 0);
    ViSession twelve = 0;
    ASSERT_GE(KORVEL_init("GPIB0::12::INSTR", 0, 0, &twelve), 0);
    viSetAttribute(twelve, VI_ATTR_TMO_VALUE, 2000);
    viSetAttribute(s.vi(), VI_ATTR_TMO_VALUE, 2000);
    // Both sessions must be open before this, since each is expected to report the loss itself,
    // including the one that did not notice it first.
    s.sim().kill();
    ViReal64 volts = -1;
    EXPECT_EQ(KORVEL_MeasureDCVolt(s.vi(), &volts), VI_ERROR_CONN_LOST);
    EXPECT_EQ(KORVEL_MeasureDCVolt(twelve, &volts), VI_ERROR_CONN_LOST);
    EXPECT_EQ(KORVEL_reset(twelve), VI_ERROR_CONN_LOST);
    KORVEL_close(twelve);
}

TEST_P(GpibAdapter, TheBoardInfoNamesTheAdapterAndWhereItsSettingCameFrom) {
    SimSession s(GetParam());
    ViChar info[256] = {};
    EXPECT_EQ(KORVEL_GpibBoardInfo(0, info), VI_SUCCESS);
    // The expected text is built from the environment variable itself, so it has to be set by the
    // time this line runs.
    EXPECT_EQ(std::string(info), std::string(std::getenv("KORVEL_GPIB0")) + " (from KORVEL_GPIB0)");
}

TEST(GpibBoardInfo, SaysHowToConfigureABoardWithNoAdapter) {
    // Removes a setting inherited from the shell that would give board 4 an adapter.
    unsetenv("KORVEL_GPIB4");
    ViChar info[256] = {};
    const ViStatus st = KORVEL_GpibBoardInfo(4, info);
#ifdef KVISA_HAVE_GPIB
    EXPECT_EQ(st, VI_SUCCESS);
#else
    EXPECT_EQ(st, VI_ERROR_LIBRARY_NFOUND);
    EXPECT_THAT(std::string(info), HasSubstr("KORVEL_GPIB4=prologix:"));
    EXPECT_THAT(std::string(info), HasSubstr("gpib.conf"));
    ViSession vi = 0;
    EXPECT_EQ(KORVEL_init("GPIB4::5::INSTR", 0, 0, &vi), VI_ERROR_LIBRARY_NFOUND);
#endif
    EXPECT_EQ(KORVEL_GpibBoardInfo(-1, info), VI_ERROR_PARAMETER1);
}

}  // namespace
