// Reply conversions, multi-line functions stopping at the first failure,
// the trigger type check, refused lines, the calibration code, and the
// driver working a simulated supply as a user would.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "driver_fixture.h"
#include "tcp_peer.h"

using ::testing::ElementsAre;

namespace {

// Drives the KORVEL_ functions against a simulated supply and checks three things: the returned
// status, the values written to the caller's variables, and the exact lines sent. A test usually
// scripts a reply or a fault, clears the simulator's log, makes the call and then reads the log,
// so earlier traffic is not counted. Googletest builds a new fixture, and so a new session, for
// each TEST_F. The calibration code, its environment variable and the numeric locale belong to the
// whole process, so the tests that change them must put them back. Two tests stand outside the
// fixture because they need a different peer or a supply with a load.
class Features : public ::testing::Test {
protected:
    Features() : s_(Link::Lan) {}
    // Scripts the simulator's answer to one query. The query must be spelled as the driver sends
    // it, without the line end, or the scripted answer is not the one the driver gets.
    void reply(const std::string& query, const std::string& answer) {
        s_.sim().control("SIM:REPLY " + query + "=" + answer);
    }
    ViSession vi() { return s_.vi(); }
    SimSession s_;
};

// One reply text is fed to a real query and to a 16-bit query, because the two convert
// differently. Both read the longest numeric start and ignore the rest, and text with no number
// gives 0 with a success status.
TEST_F(Features, RealAndIntegerConversions) {
    struct Case {
        const char* reply;
        double real;
        // The integer conversion stops at the first character that is not a digit, and its low 16
        // bits are kept. "  -2.5" gives -2, stored as 65534; "65537" gives 1; "1e3xyz" gives 1,
        // although its real value is 1000.
        ViUInt16 low16;
    };
    const Case cases[] = {
        {"+1.23450E+01", 12.345, 1}, {"", 0.0, 0},          {"  -2.5", -2.5, 65534}, {"ON", 0.0, 0},
        {"1.000", 1.0, 1},           {"65537", 65537.0, 1}, {"1e3xyz", 1000.0, 1},
    };
    for (const Case& c : cases) {
        reply("MEASURE:VOLTAGE?", c.reply);
        reply("SYST:NET:AUTOIP?", c.reply);
        // Start values that no case expects, so an output the driver failed to write cannot pass
        // as a converted 0.
        ViReal64 volts = -99.0;
        ViUInt16 autoIp = 999;
        EXPECT_GE(KORVEL_MeasureDCVolt(vi(), &volts), 0) << c.reply;
        EXPECT_DOUBLE_EQ(volts, c.real) << c.reply;
        EXPECT_GE(KORVEL_AutoIPQuery(vi(), "", &autoIp), 0) << c.reply;
        EXPECT_EQ(autoIp, c.low16) << c.reply;
    }
    reply("OUTPUT:STATE?", "1");
    ViBoolean on = 7;
    EXPECT_GE(KORVEL_OutStateQuery(vi(), &on), 0);
    EXPECT_EQ(on, 1);
    // A word is not read as a state: it has no leading number, so it converts to 0. The variable
    // still holds 1 from the query before, which shows that the 0 was really written.
    reply("SYST:NET:LANLED?", "BLINKON");
    EXPECT_GE(KORVEL_LANLEDQuery(vi(), "", &on), 0);
    EXPECT_EQ(on, 0);
    reply("SYST:NET:PORT?", "123");
    ViInt32 port = 0;
    EXPECT_GE(KORVEL_PortQuery(vi(), "", &port), 0);
    EXPECT_EQ(port, 123);
    reply("SYST:SLAVEBAUD?", "19200");
    ViReal64 baud = 0;
    EXPECT_GE(KORVEL_SlaveBaudQuery(vi(), "", &baud), 0);
    EXPECT_EQ(baud, 19200.0);
}

// Unlike KORVEL_LineQuery, these text queries leave the terminator in the caller's buffer, so a
// caller comparing the text has to allow for it.
TEST_F(Features, TextRepliesAreCopiedWholeWithTheirLineEnd) {
    reply("SYST:NET:MAC?", "00:1A:2B:3C:4D:5E");
    reply("CAL:MOD:NEXTCALDATE?", "2027 1 15");
    char text[257] = "";
    EXPECT_GE(KORVEL_MACQuery(vi(), "", text), 0);
    EXPECT_STREQ(text, "00:1A:2B:3C:4D:5E\r");
    // With line feed as the terminator the reply ends in a line feed.
    ASSERT_GE(KORVEL_ConfigTerm(vi(), "", 2), 0);
    EXPECT_GE(KORVEL_NextCalDateQuery(vi(), "", text), 0);
    EXPECT_STREQ(text, "2027 1 15\n");
}

// The value is the low byte of the converted reply, and the text is two hex digits, " - ", and the
// names of the set bits from the lowest up. For example, 68 is 0x44, so bits 2 and 6 are named. A
// set bit without a name adds nothing, which leaves "01 - ", while a zero byte gives just "00". A
// reply of 256 has a zero low byte and so also reads "00".
TEST_F(Features, RegisterValuesAndTexts) {
    struct Case {
        const char* query;
        // The query functions share one signature, so a single loop can run them all through this
        // member.
        std::function<ViStatus(ViSession, ViUInt8*, ViChar*)> call;
        const char* reply;
        ViUInt8 value;
        const char* text;
    };
    const Case cases[] = {
        {"*STB?", KORVEL_StatusByteQuery, "68", 0x44, "44 - Error Event Message, Request Service"},
        {"*STB?", KORVEL_StatusByteQuery, "16", 0x10, "10 - Message Available"},
        {"*STB?", KORVEL_StatusByteQuery, "1", 0x01, "01 - "},
        {"*SRE?", KORVEL_ServiceReqEnableQuery, "255", 0xFF,
         "FF - Protection Event, Error Event Message, Message Available, Event Status, Request Service"},
        {"*ESR?", KORVEL_StandEventQuery, "36", 0x24, "24 - Query Error, Command Error (Syntax)"},
        {"*ESE?", KORVEL_StandEventEnableQuery, "128", 0x80, "80 - Power On"},
        {"*ESR?", KORVEL_StandEventQuery, "64", 0x40, "40 - "},
        {"STATUS:PROTECTION:EVENT?", KORVEL_ProtEventQuery, "255", 0xFF,
         "FF - Constant Voltage, Constant Current, Hardware Fault, OVP, OTP, Ext. Shutdown, Foldback Mode, "
         "Programming Error"},
        {"STATUS:PROTECTION:ENABLE?", KORVEL_ProtEventEnableQuery, "72", 0x48, "48 - OVP, Foldback Mode"},
        {"STATUS:PROTECTION:CONDITION?", KORVEL_ProtCondQuery, "0", 0, "00"},
        {"STATUS:PROTECTION:CONDITION?", KORVEL_ProtCondQuery, "256", 0, "00"},
        {"STATUS:PROTECTION:CONDITION?", KORVEL_ProtCondQuery, "junk", 0, "00"},
        // Beyond 64 bits an unsigned conversion gives its largest value.
        {"*STB?", KORVEL_StatusByteQuery, "100000000000000000000000", 0xFF,
         "FF - Protection Event, Error Event Message, Message Available, Event Status, Request Service"},
        {"*ESR?", KORVEL_StandEventQuery, "-100000000000000000000000", 0xFF,
         "FF - Operation Complete, Query Error, Device Error, Execution Error (Range), Command Error (Syntax), "
         "Power On"},
        {"*ESE?", KORVEL_StandEventEnableQuery, "-1", 0xFF,
         "FF - Operation Complete, Query Error, Device Error, Execution Error (Range), Command Error (Syntax), "
         "Power On"},
    };
    for (const Case& c : cases) {
        reply(c.query, c.reply);
        ViUInt8 value = 0x5A;
        char text[128];
        // Filling the buffer with a visible character makes a missing terminator or an unwritten
        // text show up in the comparison.
        std::memset(text, 'x', sizeof text);
        EXPECT_GE(c.call(vi(), &value, text), 0) << c.query << " " << c.reply;
        EXPECT_EQ(value, c.value) << c.query << " " << c.reply;
        EXPECT_STREQ(text, c.text) << c.query << " " << c.reply;
    }
    // Row 7 is the protection event register with all eight bits set, the longest text in the
    // table. Its 114 characters and the terminator take 115 bytes, which bounds the buffer a
    // caller must supply. The index depends on the row order, so a row inserted above it must move
    // the index too.
    EXPECT_EQ(std::strlen(cases[7].text), 114u);
}

// The mode follows bit 1 of the condition register alone, the bit named Constant Current in the
// register texts: 3 and 2 give 1, while 1 and 0 give 0.
TEST_F(Features, RegulationModeFromTheConditionRegister) {
    const std::pair<const char*, ViInt16> cases[] = {{"3", 1}, {"2", 1}, {"1", 0}, {"0", 0}};
    for (const auto& [condition, mode] : cases) {
        reply("STATUS:PROTECTION:CONDITION?", condition);
        ViInt16 regulation = 9;
        EXPECT_GE(KORVEL_ModeQuery(vi(), &regulation), 0);
        EXPECT_EQ(regulation, mode) << condition;
    }
    s_.sim().fault("SILENT MATCH STATUS:PROTECTION:CONDITION?");
    ViInt16 regulation = 9;
    EXPECT_EQ(KORVEL_ModeQuery(vi(), &regulation), VI_ERROR_TMO);
    // A failed query writes -1 instead of leaving the caller's 9, so a stale mode cannot be taken
    // for a fresh one.
    EXPECT_EQ(regulation, -1);
}

// The queries differ in what a failure leaves behind. Soft limits and power-on settings keep what
// was read before the failure and leave the later outputs untouched, whereas the model query sets
// both of its outputs to 0.
TEST_F(Features, TwoLineQueriesStopAtTheFirstFailure) {
    s_.sim().fault("SILENT MATCH SOURCE:CURRENT:LIMIT?");
    reply("SOURCE:VOLTAGE:LIMIT?", "55");
    ViReal64 voltageLimit = -1, currentLimit = -1;
    EXPECT_EQ(KORVEL_SoftLimitsQuery(vi(), &voltageLimit, &currentLimit), VI_ERROR_TMO);
    EXPECT_EQ(voltageLimit, 55.0);
    EXPECT_EQ(currentLimit, -1.0);

    s_.sim().fault("NONE");
    s_.sim().fault("SILENT MATCH CALIBRATE:MODEL:VOLTAGE?");
    s_.sim().clearLog();
    ViReal64 ratedVoltage = -1, ratedCurrent = -1;
    EXPECT_EQ(KORVEL_ModelQuery(vi(), &ratedVoltage, &ratedCurrent), VI_ERROR_TMO);
    EXPECT_EQ(ratedVoltage, 0.0);
    EXPECT_EQ(ratedCurrent, 0.0);
    // The current rating is not asked for once the voltage rating has timed out, so a dead link
    // costs one timeout and not two.
    EXPECT_THAT(s_.sim().log(), ElementsAre("CALIBRATE:MODEL:VOLTAGE?\r"));
    ratedVoltage = ratedCurrent = -1;
    // This handle is not an open session. The call is refused before the outputs are zeroed, so
    // the -1 survives.
    EXPECT_EQ(KORVEL_ModelQuery(vi() + 1000, &ratedVoltage, &ratedCurrent), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(ratedVoltage, -1.0);

    s_.sim().fault("NONE");
    s_.sim().fault("SILENT MATCH CALIBRATE:INITIAL:CURRENT?");
    reply("CALIBRATE:INITIAL:VOLTAGE?", "1.2E+01");
    s_.sim().clearLog();
    ViReal64 v = -1, i = -1, ovp = -1;
    EXPECT_EQ(KORVEL_PowerOnQuery(vi(), &v, &i, &ovp), VI_ERROR_TMO);
    EXPECT_EQ(v, 12.0);
    EXPECT_EQ(i, -1.0);
    EXPECT_EQ(ovp, -1.0);
    // The voltage and current queries were sent; the third, for the overvoltage level, was not.
    EXPECT_EQ(s_.sim().log().size(), 2u);
}

// A refused trigger type must send nothing and must not leave the resource locked.
TEST_F(Features, TriggerTypeIsCheckedAndTheSessionStaysUsable) {
    s_.sim().clearLog();
    for (ViInt16 type : {0, 5, -1}) EXPECT_EQ(KORVEL_SendSWTrigger(vi(), type), VI_ERROR_INV_PARAMETER);
    // Checked before the second session is opened, since opening one may put a line of its own on
    // the wire.
    EXPECT_TRUE(s_.sim().log().empty());
    ViSession other = 0;
    ASSERT_GE(KORVEL_init(s_.resource().c_str(), 0, 0, &other), 0);
    // With a timeout of 0 the lock is granted at once or not at all, so success here shows that
    // the refused calls left no lock held by the first session.
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    viUnlock(other);
    KORVEL_close(other);
    EXPECT_GE(KORVEL_SendSWTrigger(vi(), 2), 0);
}

// A semicolon or a control character inside an argument could end the intended command and start
// another. The status gives the position of the offending argument, with the session counted as 1.
TEST_F(Features, TextsThatCouldChainACommandAreRefusedAndNothingIsSent) {
    s_.sim().clearLog();
    EXPECT_EQ(KORVEL_ConfigDesc(vi(), "", "Bench 3;*RST"), VI_ERROR_PARAMETER3);
    EXPECT_EQ(KORVEL_ConfigHost(vi(), "", "bench\r*RST"), VI_ERROR_PARAMETER3);
    EXPECT_EQ(KORVEL_ConfigIp(vi(), "", "10.0.0.5\n"), VI_ERROR_PARAMETER3);
    EXPECT_EQ(KORVEL_ConfigGate(vi(), "", "10.0.0.1\t"), VI_ERROR_PARAMETER3);
    EXPECT_EQ(KORVEL_ConfigPort(vi(), "0;*RST;SYST", 5025), VI_ERROR_PARAMETER2);
    EXPECT_EQ(KORVEL_ConfigTerm(vi(), "\x1b", 1), VI_ERROR_PARAMETER2);
    // The output pointer is null here, yet the status names argument 2: the suffix is refused
    // first.
    EXPECT_EQ(KORVEL_MACQuery(vi(), ";", nullptr), VI_ERROR_PARAMETER2);
    EXPECT_EQ(KORVEL_LastCalDateQuery(vi(), "0\r", nullptr), VI_ERROR_PARAMETER2);
    // This array hides the fixture's reply() for the rest of the test.
    char reply[16];
    EXPECT_EQ(KORVEL_SendLine(vi(), "VOLT 1;*RST"), VI_ERROR_PARAMETER2);
    EXPECT_EQ(KORVEL_SendLine(vi(), ""), VI_ERROR_PARAMETER2);
    EXPECT_EQ(KORVEL_SendLine(vi(), nullptr), VI_ERROR_PARAMETER2);
    EXPECT_EQ(KORVEL_LineQuery(vi(), "*IDN?\n*RST", sizeof reply, reply), VI_ERROR_PARAMETER2);
    // A size of 0 is reported under the buffer's position, 4, and not under the size's own, 3.
    EXPECT_EQ(KORVEL_LineQuery(vi(), "*IDN?", 0, reply), VI_ERROR_PARAMETER4);
    EXPECT_TRUE(s_.sim().log().empty());
}

TEST_F(Features, CallersOwnLinesGoOutWholeAndRepliesComeBackBounded) {
    s_.sim().clearLog();
    EXPECT_GE(KORVEL_SendLine(vi(), "OUTP:STAT 1"), 0);
    char reply[16];
    EXPECT_GE(KORVEL_LineQuery(vi(), "*IDN?", sizeof reply, reply), 0);
    // The 16-byte buffer takes 15 characters and the terminator.
    EXPECT_STREQ(reply, "Valdring, QRV10");  // cut to the caller's buffer, no line end
    char whole[300];
    EXPECT_GE(KORVEL_LineQuery(vi(), "OUTP:STAT?", sizeof whole, whole), 0);
    // The part of the identification that did not fit must not be left over to become the answer
    // to this query.
    EXPECT_STREQ(whole, "1");
    EXPECT_EQ(s_.sim().log(3), (std::vector<std::string>{"OUTP:STAT 1\r", "*IDN?\r", "OUTP:STAT?\r"}));
}

// Numbers go out in fixed notation with six decimals, so a large exponent makes a long line: 1e70
// needs 71 digits, a point and six decimals, 78 characters in all. A line that is too long is
// refused, not cut, because a cut number would be a different valid value.
TEST_F(Features, LinesThatWouldNotFitAreRefusedAndNothingIsSent) {
    s_.sim().clearLog();
    const std::string longText(70, 'h');
    EXPECT_EQ(KORVEL_GenerateDCVolt(vi(), 1e300), VI_ERROR_PARAMETER2);
    EXPECT_EQ(KORVEL_GenerateDCVRamp(vi(), 1.0, 1e60), VI_ERROR_PARAMETER3);
    EXPECT_EQ(KORVEL_ConfigHost(vi(), "", longText.c_str()), VI_ERROR_PARAMETER3);
    EXPECT_EQ(KORVEL_ConfigHost(vi(), longText.c_str(), "x"), VI_ERROR_PARAMETER2);
    // Only the second value is too long, yet the log must stay empty. The lines of a call are
    // therefore all checked before the first is sent, and a refusal cannot leave the supply half
    // configured.
    EXPECT_EQ(KORVEL_ConfigSoftLimits(vi(), 1.0, 1e70), VI_ERROR_PARAMETER3);
    EXPECT_EQ(KORVEL_ConfigPowerOn(vi(), 1.0, 1.0, 1e70), VI_ERROR_PARAMETER4);
    EXPECT_EQ(KORVEL_ConfigNextCalDate(vi(), "", 1, 1, 1e70), VI_ERROR_PARAMETER5);
    EXPECT_TRUE(s_.sim().log().empty());
    // The longest value that still fits goes out.
    EXPECT_GE(KORVEL_GenerateDCVolt(vi(), 1e50), 0);
    EXPECT_EQ(s_.sim().log(1).size(), 1u);
}

// A code set by the program wins over the environment variable, which wins over the built-in code.
// The first check relies on the variable being unset when the test starts.
TEST_F(Features, CalibrationCodeIsASetting) {
    // Storing the power-on settings takes six lines, and the unlock line is the fourth. The size
    // is tested before indexing, so a failed or shortened call gives "?" and a failed comparison,
    // not a read past the end.
    auto unlockLine = [&] {
        s_.sim().clearLog();
        KORVEL_ConfigPowerOn(vi(), 1, 2, 3);
        const auto log = s_.sim().log(6);
        return log.size() == 6 ? log[3] : std::string("?");
    };
    EXPECT_EQ(unlockLine(), "CALIBRATE:UNLOCK \"3091\"\r");
    setenv("KORVEL_CAL_CODE", "7741", 1);
    // The variable is set after an unlock has already been sent, so this passes only if the
    // environment is read again for each call.
    EXPECT_EQ(unlockLine(), "CALIBRATE:UNLOCK \"7741\"\r");
    EXPECT_EQ(KORVEL_SetCalAccessCode("1234"), VI_SUCCESS);
    EXPECT_EQ(unlockLine(), "CALIBRATE:UNLOCK \"1234\"\r");
    // Refused are an empty code, a quote that would close the quoted string early, a separator, a
    // control character, and 33 characters, one over the longest accepted code.
    for (const char* bad : {"", "12\"34", "12;*RST", "12\r", "123456789012345678901234567890123"})
        EXPECT_EQ(KORVEL_SetCalAccessCode(bad), VI_ERROR_PARAMETER1) << bad;
    // A refused code leaves the one set before in force.
    EXPECT_EQ(unlockLine(), "CALIBRATE:UNLOCK \"1234\"\r");
    // Null drops the code set by the program. The variable has to go as well before the built-in
    // code returns, and both steps keep later tests from inheriting a code.
    EXPECT_EQ(KORVEL_SetCalAccessCode(nullptr), VI_SUCCESS);
    unsetenv("KORVEL_CAL_CODE");
    EXPECT_EQ(unlockLine(), "CALIBRATE:UNLOCK \"3091\"\r");
}

// A NaN or an infinity has no place on the wire: refused with the position
// of the argument that carried it, and nothing of the call is sent.
TEST_F(Features, NonFiniteArgumentsAreRefusedAndNothingIsSent) {
    struct Case {
        const char* name;
        std::function<ViStatus(ViReal64)> call;
        ViStatus refusal;
    };
    // Each entry puts the bad value in one argument and valid values in the others, so the status
    // can only refer to that argument.
    const Case cases[] = {
        {"GenerateDCVolt", [&](ViReal64 x) { return KORVEL_GenerateDCVolt(vi(), x); }, VI_ERROR_PARAMETER2},
        {"GenerateDCCurr", [&](ViReal64 x) { return KORVEL_GenerateDCCurr(vi(), x); }, VI_ERROR_PARAMETER2},
        {"ConfigOVP", [&](ViReal64 x) { return KORVEL_ConfigOVP(vi(), x); }, VI_ERROR_PARAMETER2},
        {"ConfigProtDelay", [&](ViReal64 x) { return KORVEL_ConfigProtDelay(vi(), x); }, VI_ERROR_PARAMETER2},
        {"SoftLimitsVoltage", [&](ViReal64 x) { return KORVEL_ConfigSoftLimits(vi(), x, 1); }, VI_ERROR_PARAMETER2},
        {"SoftLimitsCurrent", [&](ViReal64 x) { return KORVEL_ConfigSoftLimits(vi(), 1, x); }, VI_ERROR_PARAMETER3},
        {"ConfigDCVolt", [&](ViReal64 x) { return KORVEL_ConfigDCVolt(vi(), x); }, VI_ERROR_PARAMETER2},
        {"ConfigDCCurr", [&](ViReal64 x) { return KORVEL_ConfigDCCurr(vi(), x); }, VI_ERROR_PARAMETER2},
        {"GenerateDCVRampTarget", [&](ViReal64 x) { return KORVEL_GenerateDCVRamp(vi(), x, 1); }, VI_ERROR_PARAMETER2},
        {"GenerateDCVRampTime", [&](ViReal64 x) { return KORVEL_GenerateDCVRamp(vi(), 1, x); }, VI_ERROR_PARAMETER3},
        {"GenerateDCCRampTarget", [&](ViReal64 x) { return KORVEL_GenerateDCCRamp(vi(), x, 1); }, VI_ERROR_PARAMETER2},
        {"ConfigDCVRampTime", [&](ViReal64 x) { return KORVEL_ConfigDCVRamp(vi(), 1, x); }, VI_ERROR_PARAMETER3},
        {"ConfigDCCRampTarget", [&](ViReal64 x) { return KORVEL_ConfigDCCRamp(vi(), x, 1); }, VI_ERROR_PARAMETER2},
        {"PowerOnVoltage", [&](ViReal64 x) { return KORVEL_ConfigPowerOn(vi(), x, 1, 1); }, VI_ERROR_PARAMETER2},
        {"PowerOnCurrent", [&](ViReal64 x) { return KORVEL_ConfigPowerOn(vi(), 1, x, 1); }, VI_ERROR_PARAMETER3},
        {"PowerOnOvp", [&](ViReal64 x) { return KORVEL_ConfigPowerOn(vi(), 1, 1, x); }, VI_ERROR_PARAMETER4},
        {"LastCalDateFirst", [&](ViReal64 x) { return KORVEL_ConfigLastCalDate(vi(), "", x, 1, 1); },
         VI_ERROR_PARAMETER3},
        {"NextCalDateLast", [&](ViReal64 x) { return KORVEL_ConfigNextCalDate(vi(), "", 1, 1, x); },
         VI_ERROR_PARAMETER5},
        {"SlaveBaud", [&](ViReal64 x) { return KORVEL_ConfigSlaveBaud(vi(), "", x); }, VI_ERROR_PARAMETER3},
    };
    // Both signs are tried for each kind, because a negative NaN or infinity passes a check that
    // looks only for values that are too large.
    const ViReal64 impossible[] = {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL};
    s_.sim().clearLog();
    for (const Case& c : cases)
        for (ViReal64 x : impossible) EXPECT_EQ(c.call(x), c.refusal) << c.name << " " << x;
    // One check covers all 76 calls. For functions that send several lines, it also shows that a
    // bad last argument stops the earlier lines.
    EXPECT_THAT(s_.sim().log(), ::testing::IsEmpty());
}

// The panel takes its entry limits from the ratings: a rating that is not a
// finite, non-negative number is a failed query, so its fallback applies.
TEST_F(Features, ImpossibleRatingsAreAFailedQuery) {
    struct Case {
        const char* voltage;
        const char* current;
    };
    // The real conversion accepts words such as "inf" and "nan", and "1e999" overflows to
    // infinity, so these replies parse without an error and have to be caught by their value.
    const Case refused[] = {{"inf", "150"},  {"100", "INF"},  {"nan", "150"},   {"100", "-nan"},
                            {"-100", "150"}, {"100", "-0.5"}, {"1e999", "150"}, {"-inf", "150"}};
    for (const Case& c : refused) {
        reply("CALIBRATE:MODEL:VOLTAGE?", c.voltage);
        reply("CALIBRATE:MODEL:CURRENT?", c.current);
        // The start values are negative, so outputs left untouched would fail the check below.
        // Even after a failure the caller gets numbers it can use as limits.
        ViReal64 volts = -9, amps = -9;
        EXPECT_EQ(KORVEL_ModelQuery(vi(), &volts, &amps), VI_ERROR_INV_RESPONSE) << c.voltage << " " << c.current;
        EXPECT_TRUE(std::isfinite(volts) && volts >= 0 && std::isfinite(amps) && amps >= 0)
            << c.voltage << " " << c.current << ": " << volts << " " << amps;
    }
    reply("CALIBRATE:MODEL:VOLTAGE?", "+1.00000E+02");
    // Zero is the lowest rating accepted; only values below it are refused.
    reply("CALIBRATE:MODEL:CURRENT?", "0");
    ViReal64 volts = -9, amps = -9;
    EXPECT_GE(KORVEL_ModelQuery(vi(), &volts, &amps), 0);
    EXPECT_EQ(volts, 100.0);
    EXPECT_EQ(amps, 0.0);
}

// The code is changed on one thread while another sends it: every unlock
// line on the wire carries one whole code that was set, never a mix.
TEST(CalibrationCode, AChangeOnAnotherThreadNeverTearsTheCodeOnTheWire) {
    constexpr int kUnlocks = 3000;
    // The time limit ends the loop early on a slow machine. The later checks use the number of
    // calls made, not kUnlocks, so they still hold.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The codes differ in both length and letter, so a mix is visible: the short code copied over
    // the long one without its end would read as 16 B's followed by 16 A's.
    const std::string longCode(32, 'A'), shortCode(16, 'B');
    simtest::TcpPeer peer;
    ViSession vi = 0;
    ASSERT_GE(KORVEL_init(peer.tcpResource().c_str(), 0, 0, &vi), 0);
    // The checks that can leave the test come before the thread starts. Returning while the thread
    // is still joinable would end the whole process.
    ASSERT_EQ(KORVEL_SetCalAccessCode(longCode.c_str()), VI_SUCCESS);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (bool flip = false; !stop; flip = !flip) KORVEL_SetCalAccessCode((flip ? longCode : shortCode).c_str());
    });
    int sent = 0;
    for (; sent < kUnlocks && std::chrono::steady_clock::now() < bound; ++sent)
        if (KORVEL_ConfigPowerOn(vi, 1, 1, 1) < 0) break;
    stop = true;
    changer.join();
    // Done after the join, since the other thread could otherwise set a code again and leave it to
    // later tests.
    KORVEL_SetCalAccessCode(nullptr);
    const std::string prefix = "CALIBRATE:UNLOCK \"";
    // Opening the session accounts for one line and each call for six, so a full run of 3000 calls
    // waits for 18001 lines.
    const auto lines = peer.waitReceived(1 + 6 * static_cast<std::size_t>(sent));
    int unlocks = 0;
    std::vector<std::string> torn;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        ++unlocks;
        if (line != prefix + longCode + "\"\r" && line != prefix + shortCode + "\"\r") torn.push_back(line);
    }
    // Each successful call must have sent exactly one unlock line. Without this, an empty list of
    // torn lines could simply mean that none were seen.
    EXPECT_EQ(unlocks, sent);
    EXPECT_THAT(torn, ::testing::IsEmpty());
    KORVEL_close(vi);
}

TEST_F(Features, NumbersIgnoreTheProcessLocale) {
    // A decimal comma must never reach the supply, whatever the locale.
    const char* previous = setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (previous == nullptr) setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    s_.sim().clearLog();
    KORVEL_GenerateDCVolt(vi(), 12.5);
    reply("SOURCE:VOLTAGE?", "+1.25000E+01");
    ViReal64 volts = 0;
    KORVEL_OutputVoltQuery(vi(), &volts);
    // Restored before the checks, so the rest of the process formats numbers with a point again.
    setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(s_.sim().log(1).front(), "SOURCE:VOLTAGE 12.500000\r");
    EXPECT_EQ(volts, 12.5);
}

// The driver working the simulated supply as a user would.
TEST(SupplyStory, RegulationProtectionAndStoredSettings) {
    // At 12.5 V the 10 ohm load draws 1.25 A, under the 2 A limit, so the supply holds the voltage
    // and the mode reads 0.
    SimSession s(Link::Lan, simtest::SimOptions{.loadOhms = 10.0});
    const ViSession vi = s.vi();
    ASSERT_GE(KORVEL_GenerateDCVolt(vi, 12.5), 0);
    ASSERT_GE(KORVEL_GenerateDCCurr(vi, 2.0), 0);
    ASSERT_GE(KORVEL_OutState(vi, 1), 0);
    ViReal64 volts = 0, amps = 0;
    ViInt16 regulation = -9;
    ASSERT_GE(KORVEL_MeasureDCVolt(vi, &volts), 0);
    ASSERT_GE(KORVEL_MeasureDCCurr(vi, &amps), 0);
    ASSERT_GE(KORVEL_ModeQuery(vi, &regulation), 0);
    EXPECT_NEAR(volts, 12.5, 1e-6);
    EXPECT_NEAR(amps, 1.25, 1e-6);
    EXPECT_EQ(regulation, 0);

    s.sim().control("SIM:LOAD 1");  // 12.5 A wanted, 2 A allowed
    ASSERT_GE(KORVEL_ModeQuery(vi, &regulation), 0);
    ASSERT_GE(KORVEL_MeasureDCCurr(vi, &amps), 0);
    EXPECT_EQ(regulation, 1);
    EXPECT_NEAR(amps, 2.0, 1e-6);

    ASSERT_GE(KORVEL_ConfigOVP(vi, 10.0), 0);  // below the output: trips
    ViUInt8 event = 0;
    char text[128];
    ViBoolean on = 1;
    ASSERT_GE(KORVEL_ProtEventQuery(vi, &event, text), 0);
    ASSERT_GE(KORVEL_OutStateQuery(vi, &on), 0);
    // Bit 3 is the one the register texts call OVP. The trip also switches the output off, which
    // the next check confirms.
    EXPECT_NE(event & 0x08, 0) << text;
    EXPECT_EQ(on, 0);

    ViInt32 number = 0;
    char error[256];
    // The driver returns success because it only sends the line. The refusal shows up when the
    // supply's error queue is read, as -222, the SCPI code for data out of range.
    ASSERT_GE(KORVEL_GenerateDCVolt(vi, 250.0), 0);  // beyond the rating
    ASSERT_GE(KORVEL_errorQuery(vi, &number, error), 0);
    EXPECT_EQ(number, -222);
    // This reads the setting, not the measured output, so it still gives 12.5 with the output off
    // and shows that the refused 250 V changed nothing.
    ASSERT_GE(KORVEL_OutputVoltQuery(vi, &volts), 0);
    EXPECT_NEAR(volts, 12.5, 1e-6);

    ASSERT_GE(KORVEL_ConfigPowerOn(vi, 5.0, 1.5, 6.0), 0);
    ViReal64 v = 0, i = 0, ovp = 0;
    ASSERT_GE(KORVEL_PowerOnQuery(vi, &v, &i, &ovp), 0);
    EXPECT_EQ(v, 5.0);
    EXPECT_EQ(i, 1.5);
    EXPECT_EQ(ovp, 6.0);
    // Reading the -222 earlier took it off the queue, so 0 here means that the supply accepted
    // every line of the power-on sequence.
    ASSERT_GE(KORVEL_errorQuery(vi, &number, error), 0);
    EXPECT_EQ(number, 0) << error;
}

}  // namespace
