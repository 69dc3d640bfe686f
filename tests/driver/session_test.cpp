// Opening, closing, the terminator rule, the status rule and the common
// utilities, over real links to qrv-sim.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "driver_fixture.h"
#include "korvel_model.h"

using ::testing::ElementsAre;

namespace {

// Each TEST_P on this fixture runs once per link listed below, and the test body branches on
// GetParam() wherever the links differ.
class EachLink : public ::testing::TestWithParam<Link> {};
// GoogleTest builds the test names from linkName(), so its results must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Links, EachLink, ::testing::Values(Link::Lan, Link::Serial, Link::GpibTcp, Link::GpibPty),
                         [](const auto& info) { return std::string(linkName(info.param)); });

TEST_P(EachLink, OpenSendsTerminatorIdentityAndResetAndSetsTheLink) {
    SimSession s(GetParam());
    ASSERT_GE(s.openStatus(), 0);
    if (isGpib(GetParam())) {
        // On GPIB the lines go as built: the message ends with EOI on its last
        // byte, and nothing is appended.
        EXPECT_THAT(s.sim().log(3), ElementsAre("SYST0:NET:TERM 1", "*IDN?", "*RST"));
        EXPECT_EQ(KORVEL_linkType(), 1);
        return;
    }
    // Both links end lines with a carriage return on the wire: the driver
    // appends it on LAN, the I/O layer on serial.
    EXPECT_THAT(s.sim().log(3), ElementsAre("SYST0:NET:TERM 1\r", "*IDN?\r", "*RST\r"));
    // The two GPIB links share type 1 and have already returned above, so only LAN (3) and serial
    // (2) are told apart here.
    EXPECT_EQ(KORVEL_linkType(), GetParam() == Link::Lan ? 3 : 2);
}

TEST(Open, AppliesTheLinkSettings) {
    SimSession lan(Link::Lan);
    ViUInt32 timeout = 0;
    ViBoolean termcharEnabled = 0, noDelay = 0;
    ViUInt8 termchar = 0;
    // The fixture shortened the timeout; open again to see the link's own.
    ViSession second = 0;
    // With both flags zero the open sends neither the identity query nor the reset. The supply
    // stays open in the fixture's session as well, so two sessions share it for a while.
    ASSERT_GE(KORVEL_init(lan.resource().c_str(), 0, 0, &second), 0);
    viGetAttribute(second, VI_ATTR_TMO_VALUE, &timeout);
    viGetAttribute(second, VI_ATTR_TERMCHAR_EN, &termcharEnabled);
    viGetAttribute(second, VI_ATTR_TERMCHAR, &termchar);
    viGetAttribute(second, VI_ATTR_TCPIP_NODELAY, &noDelay);
    EXPECT_EQ(timeout, 8000u);
    EXPECT_EQ(termcharEnabled, 1);
    EXPECT_EQ(termchar, 13);
    EXPECT_EQ(noDelay, 1);
    KORVEL_close(second);

    // The handle and the timeout variable are reused from the LAN half; the new value, 7000
    // instead of 8000, shows that the attribute was read afresh.
    SimSession serial(Link::Serial);
    ASSERT_GE(KORVEL_init(serial.resource().c_str(), 0, 0, &second), 0);
    ViUInt32 baud = 0;
    ViUInt16 endOut = 0, stopBits = 0;
    viGetAttribute(second, VI_ATTR_TMO_VALUE, &timeout);
    viGetAttribute(second, VI_ATTR_ASRL_BAUD, &baud);
    viGetAttribute(second, VI_ATTR_ASRL_END_OUT, &endOut);
    viGetAttribute(second, VI_ATTR_ASRL_STOP_BITS, &stopBits);
    EXPECT_EQ(timeout, 7000u);
    EXPECT_EQ(baud, 19200u);
    // End mode 2 is VISA's VI_ASRL_END_TERMCHAR: the I/O layer itself adds the termination
    // character to each write, so the driver must not add one on serial.
    EXPECT_EQ(endOut, 2);
    // VISA counts stop bits in tenths, so 10 means one stop bit.
    EXPECT_EQ(stopBits, 10);
    KORVEL_close(second);
}

TEST(Open, WithoutGpibSupportFailsWithAPopupOnStandardError) {
    ViSession vi = 77;
    testing::internal::CaptureStderr();
    const ViStatus status = KORVEL_init("GPIB::5::INSTR", 1, 1, &vi);
    const std::string popup = testing::internal::GetCapturedStderr();
    EXPECT_LT(status, 0);
    EXPECT_EQ(KORVEL_linkType(), 1);
    char hex[16];
    // ViStatus is signed. The cast gives %08X the plain 32-bit pattern, which is the form the
    // popup prints.
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(status));
    EXPECT_NE(popup.find(std::string("KORVEL Error: viOpen - ") + hex), std::string::npos) << popup;
    char text[256];
    // The open failed, so there is no session to pass; the text must come from the status code
    // alone.
    KORVEL_errorMessage(VI_NULL, status, text);
    EXPECT_NE(std::string(text).find("GPIB"), std::string::npos) << text;
}

TEST(Open, RefusedConnectionFailsWithAPopup) {
    int port;
    {
        simtest::Sim gone;  // a port that nobody listens on any more
        // The port is read while the simulator still lives. Its destructor runs at the closing
        // brace, so the open below finds no listener.
        port = gone.port();
    }
    ViSession vi = 0;
    testing::internal::CaptureStderr();
    const std::string name = "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET";
    EXPECT_EQ(KORVEL_init(name.c_str(), 1, 1, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("viOpen - BFFF0011"), std::string::npos);
}

// The cases pin down a match on the first eight letters, ignoring case. "valdrINg" passes with
// nothing after it, "Valdrin" is one letter short, and "Valdrinx" differs at the eighth.
TEST(Open, IdentificationCheck) {
    struct Case {
        const char* reply;
        bool opens;
    };
    const Case cases[] = {
        {"Valdring, QRV100-150, SN1, 1.01, 1.01", true},
        {"VALDRING,QRV", true},
        {"valdrINg", true},
        {"Valdrin", false},
        {"Valdrinx, QRV100-150", false},
        {"Other Corp, PS-1", false},
    };
    for (const Case& c : cases) {
        // Programs that open the resource their own way judge it by the same rule.
        EXPECT_EQ(KORVEL_IsSupplyIdentity(c.reply), c.opens ? VI_TRUE : VI_FALSE) << c.reply;
        // A new simulator for each case keeps the log to this one open, so the exact line list
        // below cannot pick up lines from an earlier case.
        simtest::Sim sim;
        sim.control(std::string("SIM:REPLY *IDN?=") + c.reply);
        // Starting from a nonzero handle proves that a refused open writes 0 itself, rather than
        // leaving the caller's variable alone.
        ViSession vi = 99;
        const ViStatus status = KORVEL_init(sim.tcpResource().c_str(), 1, 1, &vi);
        if (c.opens) {
            EXPECT_GE(status, 0) << c.reply;
            EXPECT_NE(vi, 0u) << c.reply;
            KORVEL_close(vi);
        } else {
            // A refused identity ends the open before the reset: the log check below expects no
            // "*RST", so a foreign instrument is not reset.
            EXPECT_EQ(status, VI_ERROR_FAIL_ID_QUERY) << c.reply;
            EXPECT_EQ(vi, 0u) << c.reply;
            EXPECT_THAT(sim.log(2), ElementsAre("SYST0:NET:TERM 1\r", "*IDN?\r")) << c.reply;
        }
    }
    EXPECT_EQ(KORVEL_IsSupplyIdentity(nullptr), VI_FALSE);
    EXPECT_EQ(KORVEL_IsSupplyIdentity(""), VI_FALSE);
}

// The serial session's termination character is "\n" here, so that a line
// end the I/O layer adds ("\n") cannot be mistaken for one the driver adds
// ("\r"): each session's lines must show only its own link's end, whatever
// was opened, closed or failed to open since.
TEST(TerminatorRule, EachSessionKeepsItsOwnLinksTerminator) {
    // One simulator serves both a TCP port and a pseudo-terminal, so the lines of both sessions
    // land in the same log and can be compared.
    simtest::Sim sim(simtest::SimOptions{.pty = true});
    // This must be set before the open of ASRL7 below, which reaches the simulator's
    // pseudo-terminal through it.
    setenv("KORVEL_ASRL7", sim.ptyPath().c_str(), 1);
    ViSession lan = 0, serial = 0, other = 0;
    ASSERT_GE(KORVEL_init(sim.tcpResource().c_str(), 0, 0, &lan), 0);
    ASSERT_GE(KORVEL_init("ASRL7::INSTR", 0, 0, &serial), 0);
    ASSERT_EQ(KORVEL_linkType(), 2);  // still reports the last open
    viSetAttribute(serial, VI_ATTR_TERMCHAR, '\n');
    sim.clearLog();
    EXPECT_EQ(KORVEL_clear(lan), VI_SUCCESS);
    EXPECT_EQ(KORVEL_clear(serial), VI_SUCCESS);
    // The two lines travel over separate links, so their order of arrival is not fixed.
    EXPECT_THAT(sim.log(2), ::testing::UnorderedElementsAre("*CLS\r", "*CLS\n"));

    // This makes LAN the last link opened while the serial session stays open. If the driver chose
    // the line end from the last open, the reset below would carry an extra "\r" before its "\n".
    ASSERT_GE(KORVEL_init(sim.tcpResource().c_str(), 0, 0, &other), 0);
    KORVEL_close(other);
    sim.clearLog();
    EXPECT_EQ(KORVEL_reset(serial), VI_SUCCESS);
    EXPECT_THAT(sim.log(1), ElementsAre("*RST\n"));
    KORVEL_close(serial);
    KORVEL_close(lan);
}

TEST(TerminatorRule, AFailedOpenLeavesAnOpenSessionWorking) {
    SimSession lan(Link::Lan);
    ASSERT_GE(lan.openStatus(), 0);
    ViSession failed = 0;
    testing::internal::CaptureStderr();
    EXPECT_LT(KORVEL_init("GPIB::5::INSTR", 1, 1, &failed), 0);
    // /dev/null can be opened but is not a terminal, so this exercises a serial open that fails,
    // next to the GPIB one.
    EXPECT_LT(KORVEL_init("ASRL/dev/null::INSTR", 1, 1, &failed), 0);
    testing::internal::GetCapturedStderr();
    lan.sim().clearLog();
    EXPECT_EQ(KORVEL_clear(lan.vi()), VI_SUCCESS);
    char identity[300] = {};
    EXPECT_GE(KORVEL_idQuery(lan.vi(), identity), 0);
    EXPECT_EQ(std::strncmp(identity, "Valdring", 8), 0) << identity;
    // The failed opens were for GPIB and serial, where the driver appends nothing. Had they
    // changed this session's rule, the carriage returns would be absent here.
    EXPECT_THAT(lan.sim().log(2), ElementsAre("*CLS\r", "*IDN?\r"));
}

// Sessions opened, closed and failing to open on another thread while this
// one queries: every query is answered and every line arrives whole.
TEST(TerminatorRule, OpensOnAnotherThreadNeverTouchAQueryingSession) {
    constexpr int kCycles = 150;
    constexpr int kMaxQueries = 4000;
    // Both loops check this deadline, so a stalled link ends the test with a failed count instead
    // of running on.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    simtest::Sim sim(simtest::SimOptions{.pty = true});
    setenv("KORVEL_ASRL7", sim.ptyPath().c_str(), 1);
    ViSession lan = 0;
    ASSERT_GE(KORVEL_init(sim.tcpResource().c_str(), 0, 0, &lan), 0);
    viSetAttribute(lan, VI_ATTR_TMO_VALUE, 2000);
    sim.clearLog();

    // The flag is atomic because both threads use it while running. The plain counter "opened" is
    // written only by the opener and read only after the join.
    std::atomic<bool> done{false};
    int opened = 0;
    // The capture covers the whole process, so it starts before the opener thread and ends after
    // the join; failed opens write their popups to standard error.
    testing::internal::CaptureStderr();
    std::thread opener([&] {
        for (int i = 0; i < kCycles && std::chrono::steady_clock::now() < bound; ++i) {
            ViSession vi = 0;
            if (KORVEL_init("ASRL7::INSTR", 0, 0, &vi) >= 0) {
                ++opened;
                KORVEL_close(vi);
            }
            // A failing open in each cycle also switches the reported link type to GPIB, so a
            // query relying on shared state would go out without its terminator.
            KORVEL_init("GPIB::5::INSTR", 0, 0, &vi);
        }
        done = true;
    });
    int queries = 0, failures = 0;
    while (!done && queries < kMaxQueries && std::chrono::steady_clock::now() < bound) {
        ViReal64 volts = -1;
        if (KORVEL_MeasureDCVolt(lan, &volts) < 0) ++failures;
        ++queries;
    }
    opener.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, kCycles);
    EXPECT_EQ(failures, 0) << "of " << queries;
    std::vector<std::string> odd;
    // Every successful serial open adds its own terminator setup line, so that line is expected
    // beside the queries. Anything else, such as a split or merged line, counts as odd.
    for (const std::string& line : sim.log())
        if (line != "MEASURE:VOLTAGE?\r" && line != "SYST0:NET:TERM 1\r") odd.push_back(line);
    EXPECT_THAT(odd, ::testing::IsEmpty());
    KORVEL_close(lan);
}

TEST(StatusRule, FailingLockSendsNothingAndReturnsItsStatus) {
    SimSession s(Link::Lan);
    s.sim().clearLog();
    ViReal64 volts = -7.0;
    // The offset yields a handle that belongs to no open session, so taking the lock fails before
    // anything can be sent.
    EXPECT_EQ(KORVEL_reset(s.vi() + 1000), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(KORVEL_MeasureDCVolt(s.vi() + 1000, &volts), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(volts, -7.0);
    EXPECT_TRUE(s.sim().log().empty());
}

TEST(StatusRule, FailingLockComesFirstEvenWhereAFailureWouldWriteOrRefuse) {
    SimSession s(Link::Lan);
    const ViSession closed = s.vi() + 1000;
    ViInt16 regulation = 9;
    ViReal64 volts = -7.0, amps = -7.0, ovp = -7.0;
    // The lambdas capture by reference, so all calls share the output variables above, and one
    // check after the loop covers every call that could have written them.
    const std::pair<const char*, std::function<ViStatus()>> calls[] = {
        {"ModeQuery", [&] { return KORVEL_ModeQuery(closed, &regulation); }},
        {"SendSWTrigger 0", [&] { return KORVEL_SendSWTrigger(closed, 0); }},
        {"SendSWTrigger 5", [&] { return KORVEL_SendSWTrigger(closed, 5); }},
        {"VoltMode", [&] { return KORVEL_VoltMode(closed, 1); }},
        {"CurrMode", [&] { return KORVEL_CurrMode(closed, 0); }},
        {"NormalMode", [&] { return KORVEL_NormalMode(closed); }},
        {"ConfigPowerOn", [&] { return KORVEL_ConfigPowerOn(closed, 1, 2, 3); }},
        {"PowerOnQuery", [&] { return KORVEL_PowerOnQuery(closed, &volts, &amps, &ovp); }},
        {"ConfigTerm", [&] { return KORVEL_ConfigTerm(closed, "0", 1); }},
    };
    s.sim().clearLog();
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), VI_ERROR_INV_OBJECT) << name;
    EXPECT_TRUE(s.sim().log().empty());
    // The regulation mode reads -1 only when the condition read fails.
    EXPECT_EQ(regulation, 9);
    EXPECT_EQ(volts, -7.0);
    EXPECT_EQ(amps, -7.0);
    EXPECT_EQ(ovp, -7.0);
}

TEST_P(EachLink, CleanUpClosesBothSessionsClearsTheVariableAndPassesTheStatusOn) {
    SimSession s(GetParam());
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_GE(viOpenDefaultRM(&rm), 0);
    ASSERT_GE(viOpen(rm, s.resource().c_str(), VI_NULL, VI_NULL, &vi), 0);
    // The clean-up sets vi to VI_NULL, so the handle is copied first to test later that the
    // session really was closed.
    const ViSession opened = vi;
    EXPECT_EQ(KORVEL_initCleanUp(rm, &vi, VI_ERROR_FAIL_ID_QUERY), VI_ERROR_FAIL_ID_QUERY);
    EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
    // Closed: a closed session cannot be closed again, and a closed resource
    // manager opens nothing.
    EXPECT_EQ(KORVEL_close(opened), VI_ERROR_INV_OBJECT);
    ViSession again = VI_NULL;
    EXPECT_EQ(viOpen(rm, s.resource().c_str(), VI_NULL, VI_NULL, &again), VI_ERROR_INV_OBJECT);
}

TEST(StatusRule, FailedReadLeavesOutputsAndTheSessionUnlocked) {
    SimSession s(Link::Lan);
    // The supply gives no answer to this query, so the read runs into the session's timeout.
    s.sim().fault("SILENT MATCH MEASURE:VOLTAGE?");
    ViReal64 volts = -7.0;
    EXPECT_EQ(KORVEL_MeasureDCVolt(s.vi(), &volts), VI_ERROR_TMO);
    EXPECT_EQ(volts, -7.0);
    // Another session on the same supply can take the lock at once.
    ViSession other = 0;
    // A second session is needed because VISA locks nest within a session: the first could lock
    // again even if the failed read had left its lock held.
    ASSERT_GE(KORVEL_init(s.resource().c_str(), 0, 0, &other), 0);
    // The zero timeout makes the lock fail at once if it is still held, instead of waiting for it.
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    viUnlock(other);
    KORVEL_close(other);
}

TEST(StatusRule, DroppedConnectionIsReportedNotHung) {
    SimSession s(Link::Lan);
    s.sim().fault("DROP MATCH *IDN?");
    char identity[257] = "untouched";
    const ViStatus status = KORVEL_idQuery(s.vi(), identity);
    EXPECT_EQ(status, VI_ERROR_CONN_LOST);
    EXPECT_STREQ(identity, "untouched");
}

TEST(StatusRule, ALateReplyIsNeverTakenForTheNextOne) {
    SimSession s(Link::Lan);
    s.sim().fault("SLOW 500 MATCH *IDN?");
    char identity[257] = "";
    EXPECT_EQ(KORVEL_idQuery(s.vi(), identity), VI_ERROR_TMO);
    // Let the late identity arrive before the next query goes out.
    ASSERT_TRUE(s.sim().waitRepliesSent());
    s.sim().fault("NONE");
    ViInt32 number = -1;
    char text[256] = "";
    // The late identity is already waiting when this query goes out. If it were read as the
    // answer, number would stay at -1 and the text would begin with the model name.
    ASSERT_GE(KORVEL_errorQuery(s.vi(), &number, text), 0);
    EXPECT_EQ(number, 0);
    EXPECT_STREQ(text, "No Error\r");
}

TEST(Replies, ExactlyTheBufferIsReadAndTheRestIsDropped) {
    SimSession s(Link::Lan);
    const std::string full(256, 'A');
    s.sim().control("SIM:REPLY *IDN?=" + full + "\\c");
    char identity[300];
    // The filler shows that the driver writes the closing null itself: 256 characters are read, so
    // the null belongs at index 256, and without it the string would run on into the x's.
    std::memset(identity, 'x', sizeof identity);
    // VI_SUCCESS_MAX_CNT is a positive status: the read stopped because the count was reached, so
    // callers testing for a negative status see success.
    EXPECT_EQ(KORVEL_idQuery(s.vi(), identity), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::string(identity), full);

    s.sim().control("SIM:REPLY:CLEAR");
    s.sim().fault("OVERSIZE MATCH *IDN?");
    EXPECT_EQ(KORVEL_idQuery(s.vi(), identity), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::strlen(identity), 256u);
    s.sim().fault("NONE");
    ViInt32 number = -1;
    char text[256];
    // The rest of the oversized reply must be gone by now, or this query would read it in place of
    // its own answer.
    ASSERT_GE(KORVEL_errorQuery(s.vi(), &number, text), 0);
    EXPECT_EQ(number, 0);
}

TEST(Utilities, ErrorQueryForms) {
    struct Case {
        const char* reply;
        ViInt32 number;
        const char* text;
    };
    // The text starts two characters after the comma. "+7,x" therefore loses its x and leaves only
    // the carriage return, and "42" without a comma gives an empty text. With no leading number,
    // as in "none, at all", the caller's 1234 stays.
    const Case cases[] = {
        {"0, No Error", 0, "No Error\r"},
        {"-113, \"Undefined header\"", -113, "\"Undefined header\"\r"},
        {"+7,x", 7, "\r"},
        {"42", 42, ""},
        {"none, at all", 1234, "at all\r"},
    };
    SimSession s(Link::Lan);
    for (const Case& c : cases) {
        s.sim().control(std::string("SIM:REPLY SYSTEM:ERROR?=") + c.reply);
        ViInt32 number = 1234;
        char text[256] = "stale";
        EXPECT_GE(KORVEL_errorQuery(s.vi(), &number, text), 0) << c.reply;
        EXPECT_EQ(number, c.number) << c.reply;
        EXPECT_STREQ(text, c.text) << c.reply;
    }
}

TEST(Utilities, RevisionsAndIdentity) {
    SimSession s(Link::Lan);
    char driverRev[256] = "", firmwareRev[256] = "", identity[257] = "";
    ASSERT_GE(KORVEL_revisionQuery(s.vi(), driverRev, firmwareRev), 0);
    EXPECT_STREQ(driverRev, "V1.0.0.1, 3/2010, CVI 8.5.0");
    // The firmware revision is everything after the third comma of the identity, with the leading
    // space and the carriage return kept.
    EXPECT_STREQ(firmwareRev, " 1.01, 1.01\r");
    ASSERT_GE(KORVEL_idQuery(s.vi(), identity), 0);
    EXPECT_STREQ(identity, "Valdring, QRV100-150, SN123456, 1.01, 1.01\r");

    // This identity has a single comma, so there is no firmware part, and the buffer must be
    // emptied rather than keep the previous answer.
    s.sim().control("SIM:REPLY *IDN?=Valdring, QRV100-150");
    ASSERT_GE(KORVEL_revisionQuery(s.vi(), driverRev, firmwareRev), 0);
    EXPECT_STREQ(firmwareRev, "");
}

TEST(Utilities, TerminatorSettingAndQuery) {
    SimSession s(Link::Lan);
    s.sim().clearLog();
    ViUInt8 termchar = 0;
    ASSERT_GE(KORVEL_ConfigTerm(s.vi(), "", 3), 0);
    viGetAttribute(s.vi(), VI_ATTR_TERMCHAR, &termchar);
    EXPECT_EQ(termchar, 13);
    ASSERT_GE(KORVEL_ConfigTerm(s.vi(), "", 2), 0);
    viGetAttribute(s.vi(), VI_ATTR_TERMCHAR, &termchar);
    EXPECT_EQ(termchar, 10);
    // Both lines still end in "\r" on LAN: the choice changes the session's termination character
    // for reads, not the end the driver appends.
    EXPECT_THAT(s.sim().log(2), ElementsAre("SYST:NET:TERM 3\r", "SYST:NET:TERM 2\r"));

    // Replies are cut toward zero, so -1.5 gives -1 and not -2. A reply without a number gives 0,
    // and the start value of 99 shows that this 0 was really written.
    const std::pair<const char*, ViInt32> replies[] = {{"2.7", 2}, {"-1.5", -1}, {"1", 1}, {"junk", 0}};
    for (const auto& [reply, expected] : replies) {
        s.sim().control(std::string("SIM:REPLY SYST:NET:TERM?=") + reply);
        ViInt32 choice = 99;
        EXPECT_GE(KORVEL_TermQuery(s.vi(), "", &choice), 0) << reply;
        EXPECT_EQ(choice, expected) << reply;
    }
}

TEST(Utilities, TerminatorFollowsEvenWhenTheWriteFails) {
    SimSession s(Link::Lan);
    s.sim().fault("DROP MATCH *IDN?");
    char identity[257];
    ASSERT_EQ(KORVEL_idQuery(s.vi(), identity), VI_ERROR_CONN_LOST);
    // The peer is gone, so a write fails (the first one after the close may
    // still be taken by the kernel); the session takes the new termination
    // character all the same, as the supply would have.
    ViStatus status = VI_SUCCESS;
    for (int attempt = 0; attempt < 50 && status >= 0; ++attempt) status = KORVEL_ConfigTerm(s.vi(), "", 2);
    EXPECT_LT(status, 0);
    ViUInt8 termchar = 0;
    viGetAttribute(s.vi(), VI_ATTR_TERMCHAR, &termchar);
    EXPECT_EQ(termchar, 10);
}

TEST(StatusText, DriverVisaAndUnknownCodes) {
    char text[256];
    EXPECT_EQ(KORVEL_errorMessage(VI_NULL, VI_ERROR_FAIL_ID_QUERY, text), VI_SUCCESS);
    EXPECT_STREQ(text, "ERROR: Identification query failed");
    EXPECT_EQ(KORVEL_errorMessage(VI_NULL, static_cast<ViStatus>(0xBFFC0803), text), VI_SUCCESS);
    EXPECT_STREQ(text, "ERROR: Interpreting the instrument's response");
    // A code without a text still fills the buffer with its hexadecimal value; the warning status
    // is how a caller can tell.
    EXPECT_EQ(KORVEL_errorMessage(VI_NULL, static_cast<ViStatus>(0xBFFC0900), text), VI_WARN_UNKNOWN_STATUS);
    EXPECT_STREQ(text, "Unknown Error 0xBFFC0900");
    // Only a non-empty text without "Unknown" is required here, so the exact wording for a VISA
    // code is left open.
    EXPECT_GE(KORVEL_errorMessage(VI_NULL, VI_ERROR_TMO, text), 0);
    EXPECT_STRNE(text, "");
    EXPECT_EQ(std::string(text).find("Unknown"), std::string::npos);
    // A closed session's status can still be described.
    EXPECT_EQ(KORVEL_errorMessage(12345, VI_ERROR_FAIL_ID_QUERY, text), VI_SUCCESS);
    EXPECT_STREQ(text, "ERROR: Identification query failed");
}

TEST(RangeChecks, BoundsAreInclusiveAndNaNIsOutside) {
    EXPECT_EQ(KORVEL_invalidViInt16Range(5, 0, 5), 0);
    EXPECT_EQ(KORVEL_invalidViInt16Range(6, 0, 5), 1);
    EXPECT_EQ(KORVEL_invalidViInt16Range(-1, 0, 5), 1);
    EXPECT_EQ(KORVEL_invalidViBooleanRange(1), 0);
    EXPECT_EQ(KORVEL_invalidViBooleanRange(2), 1);
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit in an
    // int before the minus sign applies.
    EXPECT_EQ(KORVEL_invalidViInt32Range(-2147483647 - 1, -2147483647 - 1, 0), 0);
    EXPECT_EQ(KORVEL_invalidViUInt8Range(255, 0, 254), 1);
    EXPECT_EQ(KORVEL_invalidViUInt16Range(65535, 0, 65535), 0);
    EXPECT_EQ(KORVEL_invalidViUInt32Range(0xFFFFFFFFu, 0, 10), 1);
    // Every ordered comparison with NaN is false, so a check of the form "below minimum or above
    // maximum" would let it through. The range functions must report it as outside.
    EXPECT_EQ(KORVEL_invalidViReal32Range(std::nanf(""), -1.0f, 1.0f), 1);
    EXPECT_EQ(KORVEL_invalidViReal64Range(std::nan(""), -1.0, 1.0), 1);
    EXPECT_EQ(KORVEL_invalidViReal64Range(1.0, -1.0, 1.0), 0);
    EXPECT_EQ(KORVEL_invalidViReal64Range(std::numeric_limits<double>::infinity(), -1.0, 1.0), 1);
}

// C linkage makes this name refer to the function defined elsewhere, even though the declaration
// sits in an unnamed namespace.
extern "C" size_t korvelExportedCount(void);

// The count is exact, so adding or removing an exported function means changing this number too.
TEST(Abi, EveryFunctionIsDeclaredAndExported) { EXPECT_EQ(korvelExportedCount(), 135u); }

}  // namespace
