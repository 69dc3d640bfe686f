// Driver sessions on a VXI-11 instrument and on a supply behind a LAN-to-GPIB
// gateway (TCPIP INSTR), against qrv-sim's VXI-11 face.
#include <cstring>

#include "driver_fixture.h"

using ::testing::ElementsAre;

namespace {

TEST(Vxi11Session, OpenEndsLinesWithEndAndKeepsTheLanSettingsThatExistThere) {
    SimSession s(Link::Vxi11);
    ASSERT_GE(s.openStatus(), 0);
    // The simulator ends a line with "\n" at END: nothing of the driver's own
    // ("\r" on a LAN socket) comes before it.
    EXPECT_THAT(s.sim().log(3), ElementsAre("SYST0:NET:TERM 1\n", "*IDN?\n", "*RST\n"));
    EXPECT_EQ(KORVEL_linkType(), 3);

    ViSession second = 0;
    ASSERT_GE(KORVEL_init(s.resource().c_str(), 0, 0, &second), 0);
    ViUInt32 timeout = 0;
    ViBoolean termcharEnabled = 0, sendEnd = 0, noDelay = 0;
    ViUInt8 termchar = 0;
    viGetAttribute(second, VI_ATTR_TMO_VALUE, &timeout);
    viGetAttribute(second, VI_ATTR_TERMCHAR_EN, &termcharEnabled);
    viGetAttribute(second, VI_ATTR_TERMCHAR, &termchar);
    viGetAttribute(second, VI_ATTR_SEND_END_EN, &sendEnd);
    EXPECT_EQ(timeout, 8000u);
    EXPECT_EQ(termcharEnabled, 1);
    EXPECT_EQ(termchar, 13);
    EXPECT_EQ(sendEnd, 1);
    // Socket options do not exist on an INSTR session; the open did not fail on them.
    EXPECT_EQ(viGetAttribute(second, VI_ATTR_TCPIP_NODELAY, &noDelay), VI_ERROR_NSUP_ATTR);
    KORVEL_close(second);
}

TEST(Vxi11Session, ASupplyBehindAGatewayIsSetAndRead) {
    SimSession s(Link::Vxi11);
    ViSession vi = 0;
    ASSERT_GE(KORVEL_init("TCPIP0::127.0.0.1::gpib0,5::INSTR", 1, 0, &vi), 0);
    ASSERT_GE(KORVEL_GenerateDCVolt(vi, 12.5), 0);
    ViReal64 volts = 0;
    ASSERT_GE(KORVEL_OutputVoltQuery(vi, &volts), 0);
    EXPECT_DOUBLE_EQ(volts, 12.5);
    ViInt32 code = -1;
    char message[256] = "";
    ASSERT_GE(KORVEL_errorQuery(vi, &code, message), 0);
    EXPECT_EQ(code, 0) << message;
    KORVEL_close(vi);
}

TEST(Vxi11Session, AGpibBoardThatIsAGatewayOpensAsGpib) {
    SimSession s(Link::Vxi11);
    setenv("KORVEL_GPIB2", "vxi11:127.0.0.1", 1);
    s.sim().clearLog();
    ViSession vi = 0;
    ASSERT_GE(KORVEL_init("GPIB2::5::INSTR", 1, 1, &vi), 0);
    // GPIB lines as built: the gateway's END ends them.
    EXPECT_THAT(s.sim().log(3), ElementsAre("SYST0:NET:TERM 1\n", "*IDN?\n", "*RST\n"));
    EXPECT_EQ(KORVEL_linkType(), 1);
    ASSERT_GE(KORVEL_GenerateDCVolt(vi, 7.25), 0);
    ViReal64 volts = 0;
    ASSERT_GE(KORVEL_OutputVoltQuery(vi, &volts), 0);
    EXPECT_DOUBLE_EQ(volts, 7.25);
    KORVEL_close(vi);
    unsetenv("KORVEL_GPIB2");
}

TEST(Vxi11Session, ASlowReplyIsWaitedForAndALostServerIsALostLink) {
    SimSession s(Link::Vxi11);
    ASSERT_GE(s.openStatus(), 0);
    viSetAttribute(s.vi(), VI_ATTR_TMO_VALUE, 20000);
    s.sim().fault("SLOW 500 MATCH MEAS");
    ViReal64 volts = -1;
    EXPECT_GE(KORVEL_MeasureDCVolt(s.vi(), &volts), 0);
    EXPECT_DOUBLE_EQ(volts, 0.0);

    s.sim().kill();
    EXPECT_EQ(KORVEL_MeasureDCVolt(s.vi(), &volts), VI_ERROR_CONN_LOST);
}

}  // namespace
