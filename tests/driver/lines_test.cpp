// The exact line every driver function sends, on a LAN socket (the driver
// appends "\r") and on a serial link (the driver appends nothing; the I/O
// layer ends the line with the termination character, here set to "\n").
#include <functional>

#include "driver_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Pairs driver calls with the exact text they must put on the wire, and runs the whole table over
// LAN, serial, VXI-11 and both GPIB adapter links. cases() holds the table; the test walks it in
// order on one session, clears the simulator's log, makes the call, adds the ending that belongs
// to the link and compares. Query results land in shared scratch variables whose contents are not
// checked; only the status and the lines count. Because one session serves the whole table, later
// rows run with whatever settings the earlier ones left in the supply.
struct LineCase {
    // Printed with a failure to identify the row. The loop also compares it with "ConfigTerm", so
    // renaming that row changes what the loop does.
    const char* name;
    // Takes only the session; the other arguments are fixed inside each lambda, so a row with
    // different arguments is a row of its own, as with OutState for 1, 2 and 65535.
    std::function<ViStatus(ViSession)> call;
    // The text without any line ending, in sending order. A call that sends several lines must
    // list them all, because their number is also how many entries the test asks the log for.
    // ConfigPowerOn, for instance, lists its three values first and then unlock, store and lock,
    // and a change in that order fails the row.
    std::vector<std::string> lines;
};

// Output targets for the query rows. They sit at namespace scope so that the captureless lambdas
// in the table can reach them and they outlive every call. Each query overwrites the last result,
// and SoftLimitsQuery even passes the same variable twice, so no value here may be relied on
// afterwards.
ViReal64 r;
ViInt16 i16;
ViUInt16 u16;
ViBoolean b;
ViInt32 i32;
ViUInt8 reg;
// Holds two texts at once for revisionQuery, which gets txt and txt + 150. Each half therefore has
// 150 bytes, and changing the size means changing that offset too.
char txt[300];

// Returns a reference to a function-local static, so the table is built on the first call and
// shared by the runs for all links. The rows hold no session; it is handed in at the call, which
// is what lets one table serve every link.
const std::vector<LineCase>& cases() {
    // The rows pin down the formatting rules. Real arguments print with six decimals, so 0.0000001
    // goes out as 0.000000. A header suffix is put straight after the first word: "" gives CAL:MOD
    // and "0" gives CAL0:MOD. An on/off argument may be passed through as a number, as OutState
    // does up to 65535, or turned into a word, as ConfigLANLED does with BLINKOFF for 0 and
    // BLINKON for 2. SendSWTrigger sends 1 and 3 as a TYPE number but 4 as TRIGGER:RAMP. Any
    // non-zero request, 1 or 7, adds the *SRE 64 line to the mode calls.
    static const std::vector<LineCase> kAll = {
        {"GenerateDCVolt", [](ViSession v) { return KORVEL_GenerateDCVolt(v, 12.5); }, {"SOURCE:VOLTAGE 12.500000"}},
        {"GenerateDCVoltNegative",
         [](ViSession v) { return KORVEL_GenerateDCVolt(v, -5); },
         {"SOURCE:VOLTAGE -5.000000"}},
        {"GenerateDCVoltTiny",
         [](ViSession v) { return KORVEL_GenerateDCVolt(v, 0.0000001); },
         {"SOURCE:VOLTAGE 0.000000"}},
        {"GenerateDCCurr", [](ViSession v) { return KORVEL_GenerateDCCurr(v, 2.25); }, {"SOURCE:CURRENT 2.250000"}},
        {"OutState", [](ViSession v) { return KORVEL_OutState(v, 1); }, {"OUTPUT:STATE 1"}},
        {"OutStateTwo", [](ViSession v) { return KORVEL_OutState(v, 2); }, {"OUTPUT:STATE 2"}},
        {"OutStateMax", [](ViSession v) { return KORVEL_OutState(v, 65535); }, {"OUTPUT:STATE 65535"}},
        {"ConfigOVP", [](ViSession v) { return KORVEL_ConfigOVP(v, 13.2); }, {"SOURCE:VOLTAGE:PROTECTION 13.200000"}},
        {"ConfigFoldback", [](ViSession v) { return KORVEL_ConfigFoldback(v, 2); }, {"OUTPUT:PROTECTION:FOLD 2"}},
        {"ConfigProtDelay",
         [](ViSession v) { return KORVEL_ConfigProtDelay(v, 0.25); },
         {"OUTPUT:PROTECTION:DELAY 0.250000"}},
        {"ConfigVoltAve", [](ViSession v) { return KORVEL_ConfigVoltAve(v, -1); }, {"MEASURE:VOLTAGE:AVERAGE -1"}},
        {"ConfigCurrAve", [](ViSession v) { return KORVEL_ConfigCurrAve(v, 4); }, {"MEASURE:CURRENT:AVERAGE 4"}},
        {"ConfigSoftLimits",
         [](ViSession v) { return KORVEL_ConfigSoftLimits(v, 50, 75.5); },
         {"SOURCE:VOLTAGE:LIMIT 50.000000", "SOURCE:CURRENT:LIMIT 75.500000"}},
        {"MeasureDCVolt", [](ViSession v) { return KORVEL_MeasureDCVolt(v, &r); }, {"MEASURE:VOLTAGE?"}},
        {"MeasureDCCurr", [](ViSession v) { return KORVEL_MeasureDCCurr(v, &r); }, {"MEASURE:CURRENT?"}},
        {"OutputVoltQuery", [](ViSession v) { return KORVEL_OutputVoltQuery(v, &r); }, {"SOURCE:VOLTAGE?"}},
        {"OutputCurrQuery", [](ViSession v) { return KORVEL_OutputCurrQuery(v, &r); }, {"SOURCE:CURRENT?"}},
        {"OutputOVPQuery", [](ViSession v) { return KORVEL_OutputOVPQuery(v, &r); }, {"SOURCE:VOLTAGE:PROTECTION?"}},
        {"OutStateQuery", [](ViSession v) { return KORVEL_OutStateQuery(v, &b); }, {"OUTPUT:STATE?"}},
        {"protDelayQuery", [](ViSession v) { return KORVEL_protDelayQuery(v, &r); }, {"OUTPUT:PROTECTION:DELAY?"}},
        {"measVoltAveQuery",
         [](ViSession v) { return KORVEL_measVoltAveQuery(v, &i16); },
         {"MEASURE:VOLTAGE:AVERAGE?"}},
        {"measCurrAveQuery",
         [](ViSession v) { return KORVEL_measCurrAveQuery(v, &i16); },
         {"MEASURE:CURRENT:AVERAGE?"}},
        {"SoftLimitsQuery",
         [](ViSession v) { return KORVEL_SoftLimitsQuery(v, &r, &r); },
         {"SOURCE:VOLTAGE:LIMIT?", "SOURCE:CURRENT:LIMIT?"}},
        {"ModelQuery",
         [](ViSession v) { return KORVEL_ModelQuery(v, &r, &r); },
         {"CALIBRATE:MODEL:VOLTAGE?", "CALIBRATE:MODEL:CURRENT?"}},
        {"ConfigDCVolt",
         [](ViSession v) { return KORVEL_ConfigDCVolt(v, 24); },
         {"SOURCE:VOLTAGE:TRIGGERED 24.000000"}},
        {"ConfigDCCurr", [](ViSession v) { return KORVEL_ConfigDCCurr(v, 3); }, {"SOURCE:CURRENT:TRIGGERED 3.000000"}},
        {"GenerateDCVRamp",
         [](ViSession v) { return KORVEL_GenerateDCVRamp(v, 50, 10); },
         {"SOURCE:VOLTAGE:RAMP 50.000000 10.000000"}},
        {"GenerateDCCRamp",
         [](ViSession v) { return KORVEL_GenerateDCCRamp(v, 5, 0.5); },
         {"SOURCE:CURRENT:RAMP 5.000000 0.500000"}},
        {"ConfigDCVRamp",
         [](ViSession v) { return KORVEL_ConfigDCVRamp(v, 20, -1); },
         {"SOURCE:VOLTAGE:RAMP:TRIGGERED 20.000000 -1.000000"}},
        {"ConfigDCCRamp",
         [](ViSession v) { return KORVEL_ConfigDCCRamp(v, 7, 2); },
         {"SOURCE:CURRENT:RAMP:TRIGGERED 7.000000 2.000000"}},
        {"SendSWTrigger1", [](ViSession v) { return KORVEL_SendSWTrigger(v, 1); }, {"TRIGGER:TYPE 1"}},
        {"SendSWTrigger3", [](ViSession v) { return KORVEL_SendSWTrigger(v, 3); }, {"TRIGGER:TYPE 3"}},
        {"SendSWTrigger4", [](ViSession v) { return KORVEL_SendSWTrigger(v, 4); }, {"TRIGGER:RAMP"}},
        {"AbortTrigger", [](ViSession v) { return KORVEL_AbortTrigger(v); }, {"TRIGGER:ABORT"}},
        {"StatusByteQuery", [](ViSession v) { return KORVEL_StatusByteQuery(v, &reg, txt); }, {"*STB?"}},
        {"ServiceReqEnableQuery", [](ViSession v) { return KORVEL_ServiceReqEnableQuery(v, &reg, txt); }, {"*SRE?"}},
        {"StandEventQuery", [](ViSession v) { return KORVEL_StandEventQuery(v, &reg, txt); }, {"*ESR?"}},
        {"StandEventEnableQuery", [](ViSession v) { return KORVEL_StandEventEnableQuery(v, &reg, txt); }, {"*ESE?"}},
        {"ProtEventQuery",
         [](ViSession v) { return KORVEL_ProtEventQuery(v, &reg, txt); },
         {"STATUS:PROTECTION:EVENT?"}},
        {"ProtEventEnableQuery",
         [](ViSession v) { return KORVEL_ProtEventEnableQuery(v, &reg, txt); },
         {"STATUS:PROTECTION:ENABLE?"}},
        {"ProtCondQuery",
         [](ViSession v) { return KORVEL_ProtCondQuery(v, &reg, txt); },
         {"STATUS:PROTECTION:CONDITION?"}},
        {"ConfigProtEventEnable",
         [](ViSession v) { return KORVEL_ConfigProtEventEnable(v, 0); },
         {"STATUS:PROTECTION:ENABLE 0"}},
        {"ConfigStandEventEnable", [](ViSession v) { return KORVEL_ConfigStandEventEnable(v, 255); }, {"*ESE 255"}},
        {"ConfigSerReqEnable", [](ViSession v) { return KORVEL_ConfigSerReqEnable(v, 64); }, {"*SRE 64"}},
        {"VoltModeWithoutRequest",
         [](ViSession v) { return KORVEL_VoltMode(v, 0); },
         {"OUTPUT:PROTECTION:FOLD 2", "STATUS:PROTECTION:ENABLE 66"}},
        {"VoltModeWithRequest",
         [](ViSession v) { return KORVEL_VoltMode(v, 1); },
         {"OUTPUT:PROTECTION:FOLD 2", "STATUS:PROTECTION:ENABLE 66", "*SRE 64"}},
        {"CurrModeWithoutRequest",
         [](ViSession v) { return KORVEL_CurrMode(v, 0); },
         {"OUTPUT:PROTECTION:FOLD 1", "STATUS:PROTECTION:ENABLE 65"}},
        {"CurrModeWithRequest",
         [](ViSession v) { return KORVEL_CurrMode(v, 7); },
         {"OUTPUT:PROTECTION:FOLD 1", "STATUS:PROTECTION:ENABLE 65", "*SRE 64"}},
        {"NormalMode",
         [](ViSession v) { return KORVEL_NormalMode(v); },
         {"OUTPUT:PROTECTION:FOLD 0", "STATUS:PROTECTION:ENABLE 0", "*SRE 0"}},
        {"ModeQuery", [](ViSession v) { return KORVEL_ModeQuery(v, &i16); }, {"STATUS:PROTECTION:CONDITION?"}},
        {"ConfigPowerOn",
         [](ViSession v) { return KORVEL_ConfigPowerOn(v, 12, 2.5, 13.2); },
         {"CALIBRATE:INITIAL:VOLTAGE 12.000000", "CALIBRATE:INITIAL:CURRENT 2.500000",
          "CALIBRATE:INITIAL:VOLTAGE:PROTECTION 13.200000", "CALIBRATE:UNLOCK \"3091\"", "CALIBRATE:STORE",
          "CALIBRATE:LOCK"}},
        {"PowerOnQuery",
         [](ViSession v) { return KORVEL_PowerOnQuery(v, &r, &r, &r); },
         {"CALIBRATE:INITIAL:VOLTAGE?", "CALIBRATE:INITIAL:CURRENT?", "CALIBRATE:INITIAL:VOLTAGE:PROTECTION?"}},
        {"ConfigLastCalDate",
         [](ViSession v) { return KORVEL_ConfigLastCalDate(v, "", 1, 2, 3); },
         {"CAL:MOD:LASTCALDATE 1.000000 2.000000 3.000000"}},
        {"ConfigNextCalDate",
         [](ViSession v) { return KORVEL_ConfigNextCalDate(v, "0", 2027, 1, 15); },
         {"CAL0:MOD:NEXTCALDATE 2027.000000 1.000000 15.000000"}},
        {"LastCalDateQuery", [](ViSession v) { return KORVEL_LastCalDateQuery(v, "", txt); }, {"CAL:MOD:LASTCALDATE?"}},
        {"NextCalDateQuery",
         [](ViSession v) { return KORVEL_NextCalDateQuery(v, "0", txt); },
         {"CAL0:MOD:NEXTCALDATE?"}},
        {"ConfigTerm", [](ViSession v) { return KORVEL_ConfigTerm(v, "", 2); }, {"SYST:NET:TERM 2"}},
        {"TermQuery", [](ViSession v) { return KORVEL_TermQuery(v, "0", &i32); }, {"SYST0:NET:TERM?"}},
        {"ConfigIp", [](ViSession v) { return KORVEL_ConfigIp(v, "", "10.0.0.5"); }, {"SYST:NET:IP 10.0.0.5"}},
        {"ConfigMask",
         [](ViSession v) { return KORVEL_ConfigMask(v, "", "255.255.255.0"); },
         {"SYST:NET:MASK 255.255.255.0"}},
        {"ConfigGate", [](ViSession v) { return KORVEL_ConfigGate(v, "", "10.0.0.1"); }, {"SYST:NET:GATE 10.0.0.1"}},
        {"ConfigDNS", [](ViSession v) { return KORVEL_ConfigDNS(v, "", "10.0.0.2"); }, {"SYST:NET:DNS 10.0.0.2"}},
        {"ConfigHost", [](ViSession v) { return KORVEL_ConfigHost(v, "", "bench-3"); }, {"SYST:NET:HOST bench-3"}},
        {"ConfigDesc",
         [](ViSession v) { return KORVEL_ConfigDesc(v, "", "Bench 3 \"left\""); },
         {"SYST:NET:DESC Bench 3 \"left\""}},
        {"ConfigPort", [](ViSession v) { return KORVEL_ConfigPort(v, "", 5025); }, {"SYST:NET:PORT 5025"}},
        {"ConfigSlaveBaud",
         [](ViSession v) { return KORVEL_ConfigSlaveBaud(v, "", 19200); },
         {"SYST:SLAVEBAUD 19200.000000"}},
        {"ConfigAutoIP", [](ViSession v) { return KORVEL_ConfigAutoIP(v, "", 65535); }, {"SYST:NET:AUTOIP 65535"}},
        {"ConfigDHCPMode", [](ViSession v) { return KORVEL_ConfigDHCPMode(v, "", 1); }, {"SYST:NET:DHCPMODE 1"}},
        {"ConfigLANLEDOff", [](ViSession v) { return KORVEL_ConfigLANLED(v, "", 0); }, {"SYST:NET:LANLED BLINKOFF"}},
        {"ConfigLANLEDOn", [](ViSession v) { return KORVEL_ConfigLANLED(v, "", 2); }, {"SYST:NET:LANLED BLINKON"}},
        {"IpQuery", [](ViSession v) { return KORVEL_IpQuery(v, "", txt); }, {"SYST:NET:IP?"}},
        {"MaskQuery", [](ViSession v) { return KORVEL_MaskQuery(v, "", txt); }, {"SYST:NET:MASK?"}},
        {"GateQuery", [](ViSession v) { return KORVEL_GateQuery(v, "", txt); }, {"SYST:NET:GATE?"}},
        {"DNSQuery", [](ViSession v) { return KORVEL_DNSQuery(v, "", txt); }, {"SYST:NET:DNS?"}},
        {"HostQuery", [](ViSession v) { return KORVEL_HostQuery(v, "", txt); }, {"SYST:NET:HOST?"}},
        {"DescQuery", [](ViSession v) { return KORVEL_DescQuery(v, "", txt); }, {"SYST:NET:DESC?"}},
        {"MACQuery", [](ViSession v) { return KORVEL_MACQuery(v, "0", txt); }, {"SYST0:NET:MAC?"}},
        {"PortQuery", [](ViSession v) { return KORVEL_PortQuery(v, "", &i32); }, {"SYST:NET:PORT?"}},
        {"SlaveBaudQuery", [](ViSession v) { return KORVEL_SlaveBaudQuery(v, "", &r); }, {"SYST:SLAVEBAUD?"}},
        {"AutoIPQuery", [](ViSession v) { return KORVEL_AutoIPQuery(v, "", &u16); }, {"SYST:NET:AUTOIP?"}},
        {"DHCPModeQuery", [](ViSession v) { return KORVEL_DHCPModeQuery(v, "", &u16); }, {"SYST:NET:DHCPMODE?"}},
        {"LANLEDQuery", [](ViSession v) { return KORVEL_LANLEDQuery(v, "", &b); }, {"SYST:NET:LANLED?"}},
        {"reset", [](ViSession v) { return KORVEL_reset(v); }, {"*RST"}},
        {"clear", [](ViSession v) { return KORVEL_clear(v); }, {"*CLS"}},
        {"errorQuery", [](ViSession v) { return KORVEL_errorQuery(v, &i32, txt); }, {"SYSTEM:ERROR?"}},
        {"idQuery", [](ViSession v) { return KORVEL_idQuery(v, txt); }, {"*IDN?"}},
        {"revisionQuery", [](ViSession v) { return KORVEL_revisionQuery(v, txt, txt + 150); }, {"*IDN?"}},
    };
    return kAll;
}

// Carries no state of its own; it only gives the test its Link parameter, and the session is
// created inside the test body.
class Lines : public ::testing::TestWithParam<Link> {};
// Each link becomes a separate test with linkName's text as its suffix, so a failure names the
// link. The texts must differ from one another and use only characters that GoogleTest allows in a
// test name.
INSTANTIATE_TEST_SUITE_P(Links, Lines,
                         ::testing::Values(Link::Lan, Link::Serial, Link::Vxi11, Link::GpibTcp, Link::GpibPty),
                         [](const auto& info) { return std::string(linkName(info.param)); });

TEST_P(Lines, EveryFunctionSendsItsLine) {
    SimSession s(GetParam());
    // Stops here when opening failed, since otherwise every row of the table would fail for that
    // same reason.
    ASSERT_GE(s.openStatus(), 0);
    // With "\n" as the termination character, a serial line shows what the
    // I/O layer added, and a LAN line what the driver added; a GPIB line
    // goes as built, ended by EOI alone. On VXI-11 the driver adds nothing
    // either: the simulator ends the line with "\n" at END, so a "\r" from
    // the driver would show up before it.
    ASSERT_GE(KORVEL_ConfigTerm(s.vi(), "", 2), 0);
    // The last branch covers both serial and VXI-11. KORVEL_OutState(v, 1) is thus expected as
    // "OUTPUT:STATE 1\r" on LAN, as "OUTPUT:STATE 1" on the two GPIB links and as "OUTPUT:STATE
    // 1\n" on the other two.
    const std::string end = GetParam() == Link::Lan ? "\r" : isGpib(GetParam()) ? "" : "\n";
    for (const LineCase& c : cases()) {
        // Done before each call, so the log starts with this row's first line; entries left from
        // the row before would shift the comparison.
        s.sim().clearLog();
        const ViStatus status = c.call(s.vi());
        // Warnings are positive and pass. For a query row this also requires that the simulator
        // answered and that the driver accepted the answer, so a new query row needs a simulator
        // that knows its header. As an EXPECT it lets the remaining rows run.
        EXPECT_GE(status, 0) << c.name;
        std::vector<std::string> expected;
        // The ending goes on every line, not just the last: on LAN, SoftLimitsQuery is expected as
        // two entries that each end in "\r".
        for (const std::string& line : c.lines) expected.push_back(line + end);
        // Asks for as many entries as the row lists, because a setting gets no reply and the call
        // can return before the simulator has logged its line. The matcher then compares both
        // number and order, so swapped lines fail as well as wrong ones.
        EXPECT_THAT(s.sim().log(expected.size()), ElementsAreArray(expected)) << c.name;
        if (std::string(c.name) == "ConfigTerm") {
            ASSERT_GE(KORVEL_ConfigTerm(s.vi(), "", 2), 0);
        }
    }
}

}  // namespace
