/*
 * Checks the command language of the simulated supply over a TCP client: reply format, header
 * forms, line splitting, range checks, reset and status registers. Commands give no reply, so a
 * test sends them with tell and then proves their effect through a later query on the same link.
 * Failures surface the same way, as entries taken from the error queue with nextError. Since each
 * read removes an entry, a closing "0, No Error" shows that nothing further was queued.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supply_link.h"

namespace {

using simtest::SupplyLink;

const char kIdentity[] = "Valdring, QRV100-150, SN123456, 1.01, 1.01";

TEST(ScpiBasics, RepliesEndWithTheConfiguredTerminator) {
    SupplyLink link;
    link.io.send("*IDN?\r");
    EXPECT_EQ(link.io.readRaw(), std::string(kIdentity) + "\r");

    // The setting changes how replies end, 2 for line feed and 1 for carriage return; a query
    // ending in \r is still understood.
    link.tell("SYST0:NET:TERM 2");
    link.io.send("SYST:NET:TERM?\r");
    EXPECT_EQ(link.io.readRaw(), "2\n");
    link.io.send("*OPC?\n");
    EXPECT_EQ(link.io.readRaw(), "1\n");

    link.tell("SYST:NET:TERM 1");
    link.io.send("*OPC?\r");
    EXPECT_EQ(link.io.readRaw(), "1\r");
}

TEST(ScpiBasics, ErrorQueueReportsEachErrorOnceOldestFirst) {
    SupplyLink link;
    EXPECT_EQ(link.nextError(), "0, No Error");
    link.tell("FOO:BAR 1");                // unknown header
    link.tell("SOURCE:VOLTAGE");           // number missing
    link.tell("SOURCE:VOLTAGE 1x");        // junk
    link.tell("SOURCE:VOLTAGE 100.5");     // beyond the rating
    link.tell("OUTPUT:PROTECTION:FOLD?");  // write-only
    link.tell("CALIBRATE:STORE");          // locked
    std::vector<std::string> errors;
    // Six errors are queued, so the seventh read shows that each reading removed its entry.
    for (int i = 0; i < 7; ++i) errors.push_back(link.nextError());
    EXPECT_EQ(errors,
              (std::vector<std::string>{"-113, \"Undefined header\"", "-104, \"Data type error\"",
                                        "-104, \"Data type error\"", "-222, \"Data out of range\"",
                                        "-113, \"Undefined header\"", "-203, \"Command protected\"", "0, No Error"}));
}

TEST(ScpiBasics, FullQueueEndsWithOverflowAndClsEmptiesIt) {
    SupplyLink link;
    // Twenty bad commands overrun the queue: the first 15 errors stay as they are, the 16th entry
    // reads as the overflow, and the later ones leave no trace.
    for (int i = 0; i < 20; ++i) link.tell("FOO");
    for (int i = 0; i < 15; ++i) ASSERT_EQ(link.nextError(), "-113, \"Undefined header\"") << i;
    EXPECT_EQ(link.nextError(), "-350, \"Queue overflow\"");
    EXPECT_EQ(link.nextError(), "0, No Error");

    link.tell("FOO");
    link.tell("*CLS");
    EXPECT_EQ(link.nextError(), "0, No Error");
}

struct RangeCase {
    const char* header;  // setting; its query is header + "?"
    const char* accepted;
    const char* rejected;
    const char* reply;  // query reply after the accepted value
};

TEST(ScpiBasics, OutOfRangeValueIsRejectedAndLeavesTheSetting) {
    const RangeCase cases[] = {
        {"SOURCE:VOLTAGE", "100", "100.01", "+1.00000E+02"},
        {"SOURCE:VOLTAGE", "0", "-0.5", "+0.00000E+00"},
        {"SOURCE:CURRENT", "150", "150.5", "+1.50000E+02"},
        {"SOURCE:VOLTAGE:PROTECTION", "110", "110.1", "+1.10000E+02"},
        {"SOURCE:VOLTAGE:LIMIT", "80", "101", "+8.00000E+01"},
        {"SOURCE:CURRENT:LIMIT", "20", "-1", "+2.00000E+01"},
        {"OUTPUT:PROTECTION:DELAY", "60", "60.5", "+6.00000E+01"},
        {"MEASURE:VOLTAGE:AVERAGE", "100", "101", "100"},
        {"MEASURE:CURRENT:AVERAGE", "1", "0", "1"},
        {"OUTPUT:STATE", "ON", "2", "1"},
        {"*ESE", "255", "256", "255"},
        {"*SRE", "0", "-1", "0"},
        {"STATUS:PROTECTION:ENABLE", "66", "300", "66"},
        {"SYST:NET:TERM", "1", "3", "1"},
        {"SYST:NET:PORT", "5025", "70000", "5025"},
    };
    // One link serves the whole table, so settings carry over from row to row: the current limit
    // of 20 is accepted although an earlier row left the current at 150.
    SupplyLink link;
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.header);
        link.tell(std::string(c.header) + " " + c.accepted);
        link.tell(std::string(c.header) + " " + c.rejected);
        EXPECT_EQ(link.ask(std::string(c.header) + "?"), c.reply);
        // Exactly one error per row means that the accepted value raised none.
        EXPECT_EQ(link.nextError(), "-222, \"Data out of range\"");
        EXPECT_EQ(link.nextError(), "0, No Error");
    }
}

TEST(ScpiBasics, SoftLimitsBoundTheSettings) {
    SupplyLink link;
    link.tell("SOURCE:VOLTAGE:LIMIT 30");
    link.tell("SOURCE:CURRENT:LIMIT 5");
    // 30.5 and 5.5 are well within the ratings of 100 and 150, so it is the soft limits that
    // refuse them; the limit values themselves are accepted below.
    link.tell("SOURCE:VOLTAGE 30.5");
    link.tell("SOURCE:CURRENT 5.5");
    EXPECT_EQ(link.nextError(), "-222, \"Data out of range\"");
    EXPECT_EQ(link.nextError(), "-222, \"Data out of range\"");
    link.tell("SOURCE:VOLTAGE 30");
    link.tell("SOURCE:CURRENT 5");
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), "+3.00000E+01");
    EXPECT_EQ(link.ask("SOURCE:CURRENT?"), "+5.00000E+00");
    EXPECT_EQ(link.nextError(), "0, No Error");
}

TEST(ScpiBasics, HeadersTakeLongShortAndMixedCaseForms) {
    // The first three rows set one voltage through different spellings, with a new value each time
    // so that a stale reading cannot pass.
    const simtest::ReadBack forms[] = {
        {"SOURCE:VOLTAGE 7", "SOUR:VOLT?", "+7.00000E+00"},
        {"sour:volt 8", "source:voltage?", "+8.00000E+00"},
        {"Volt 9", "VOLTage:LEVel?", "+9.00000E+00"},
        {":SOURce:CURRent 2.5e0", "CURR?", "+2.50000E+00"},
        {"OUTPut:PROTection:DELay 1.5", "outp:prot:del?", "+1.50000E+00"},
        {"MEASure:CURRent:AVERage 4", "MEAS:CURR:AVER?", "4"},
        {"STATus:PROTection:ENABle 65", "STAT:PROT:ENAB?", "65"},
        {"SYST0:NET:HOST bench-7", "SYSTem:NET:HOST?", "bench-7"},
        {"CAL0:MOD:NEXTCALDATE 2027 3 1", "CALibrate:MODel:NEXTCALDATE?", "2027 3 1"},
    };
    SupplyLink link;
    simtest::expectReadBacks(link, forms);
    EXPECT_EQ(link.ask("CAL0:MOD:VOLT?"), "100");
    EXPECT_EQ(link.ask("CALIBRATE:MODEL:CURRENT?"), "150");
    EXPECT_EQ(link.ask("SYSTEM:ERROR?"), "0, No Error");
}

TEST(ScpiBasics, SemicolonSeparatesCommandsAsScpiDoes) {
    SupplyLink link;
    link.tell("SOURCE:VOLTAGE 5;CURRENT 2");  // CURRENT resolves under SOURCE
    EXPECT_EQ(link.ask("VOLT?;CURR?"), "+5.00000E+00;+2.00000E+00");
    EXPECT_EQ(link.ask("*IDN?;*OPC?"), std::string(kIdentity) + ";1");

    // A ';' in a network text still ends the command, which is why the driver refuses it.
    link.tell("SYST:NET:DESC left;right");
    EXPECT_EQ(link.ask("SYST:NET:DESC?"), "left");
    // What follows the ';' ran as a command of its own, hence the error.
    EXPECT_EQ(link.nextError(), "-113, \"Undefined header\"");
}

TEST(ScpiBasics, LinesEndAtEitherTerminatorAndEmptyLinesAreIgnored) {
    SupplyLink link;
    // Between the stray terminators stand three real queries, so three answers come; the empty
    // lines neither reply nor queue an error.
    link.io.send("\r\n*OPC?\n\n*OPC?\r\n\r*OPC?\r");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(link.io.readRaw(), "1\r");
    EXPECT_EQ(link.nextError(), "0, No Error");
}

TEST(ScpiBasics, OverlongLineAndBinaryJunkAreSurvived) {
    SupplyLink link;
    // 5000 characters exceed the 4096 a line may hold, and the whole line costs a single error.
    link.io.send(std::string(5000, 'X') + "\r");
    EXPECT_EQ(link.nextError(), "-102, \"Syntax error\"");
    EXPECT_EQ(link.nextError(), "0, No Error");

    std::string junk;
    // The 256 byte values include CR and LF, so the junk falls apart into several lines; none of
    // them may put a reply in front of the identity.
    for (int i = 0; i < 256; ++i) junk += static_cast<char>(i);
    link.io.send(junk + "\r");
    EXPECT_EQ(link.ask("*IDN?"), kIdentity);
    // A line of exactly the maximum length is still a line.
    link.io.send("SYST:NET:DESC " + std::string(4096 - 14, 'd') + "\r");
    // The header and its space take 14 of the 4096 characters, the terminator not counted, so all
    // 4082 characters of text must come back.
    EXPECT_EQ(link.ask("SYST:NET:DESC?").size(), 4096u - 14);
}

TEST(ScpiBasics, ResetRestoresFactoryLevelsAndKeepsLimitsAndNetwork) {
    SupplyLink link;
    // The levels that *RST restores are given values unlike the factory ones, so a setting that
    // the reset missed would show below.
    for (const char* c :
         {"SOURCE:VOLTAGE:LIMIT 50", "SOURCE:VOLTAGE 20", "SOURCE:CURRENT 3", "SOURCE:VOLTAGE:PROTECTION 40",
          "OUTPUT:STATE 1", "OUTPUT:PROTECTION:FOLD 1", "OUTPUT:PROTECTION:DELAY 5", "MEASURE:VOLTAGE:AVERAGE 9",
          "MEASURE:CURRENT:AVERAGE 9", "SOURCE:VOLTAGE:TRIGGERED 30", "SYST:NET:IP 10.0.0.5", "*ESE 32"}) {
        link.tell(c);
    }
    link.tell("*RST");
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), "+0.00000E+00");
    EXPECT_EQ(link.ask("SOURCE:CURRENT?"), "+1.50000E+02");
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE:PROTECTION?"), "+1.10000E+02");
    EXPECT_EQ(link.ask("OUTPUT:STATE?"), "0");
    EXPECT_EQ(link.ask("OUTPUT:PROTECTION:DELAY?"), "+5.00000E-01");
    EXPECT_EQ(link.ask("MEASURE:VOLTAGE:AVERAGE?"), "1");
    EXPECT_EQ(link.ask("MEASURE:CURRENT:AVERAGE?"), "1");
    // OUTPUT:PROTECTION:FOLD has no query form, so the simulator's own state is read instead.
    EXPECT_EQ(link.sim.stateValue("foldback"), "0");
    EXPECT_EQ(link.sim.stateValue("trig_volts"), "none");
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE:LIMIT?"), "+5.00000E+01");
    EXPECT_EQ(link.ask("SYST:NET:IP?"), "10.0.0.5");
    EXPECT_EQ(link.ask("*ESE?"), "32");
}

TEST(ScpiBasics, StandardEventAndStatusByteFollowTheirSources) {
    SupplyLink link;
    EXPECT_EQ(link.ask("*ESR?"), "128");  // power on, then cleared by the read
    EXPECT_EQ(link.ask("*ESR?"), "0");

    // 48 is 32 + 16, which lets both the command error and the execution error raise the event
    // status bit; 32 then lets that bit raise request service. Without these masks *STB? would
    // show only the error queue.
    link.tell("*ESE 48");
    link.tell("*SRE 32");
    link.tell("FOO");                     // command error, bit 5
    link.tell("SOURCE:VOLTAGE 500");      // execution error, bit 4
    EXPECT_EQ(link.ask("*STB?"), "100");  // error queue 4 + event status 32 + request service 64
    EXPECT_EQ(link.ask("*ESR?"), "48");
    link.tell("*CLS");
    EXPECT_EQ(link.ask("*STB?"), "0");

    link.tell("*OPC");
    // *OPC sets bit 0 of the event register, whereas *OPC? answers 1 as its reply.
    EXPECT_EQ(link.ask("*ESR?"), "1");
    EXPECT_EQ(link.ask("*OPC?"), "1");
}

}  // namespace
