// The `korvel` tool run as a process against qrv-sim over loopback TCP and a
// pseudo-terminal: the exact lines each subcommand puts on the wire, the exit
// status of each kind of failure, and the monitor's rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "tool_process.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tooltest::runTool;
using tooltest::ToolResult;

namespace {

// Starts the korvel tool as a process and checks three sides of a run: its exit status, what it
// printed, and the lines the simulated supply logged. Supply joins a simulator with the resource
// string of the chosen link and puts that string before the arguments of each run. The
// parameterised suites repeat their tests over TCP and over a pseudo-terminal. The log carries on
// from one run to the next, so a test that compares lines uses a new supply or clears the log
// first.
enum class Link {
    Lan,
    Serial
};

// Every run of the tool opens its own session, which first sets the
// supply's terminator; the lines under test follow it.
const char kOpeningLine[] = "SYST0:NET:TERM 1\r";

// std::getline yields no empty part after a final separator: "a\nb\n" gives two parts and an empty
// text gives none. The number of parts is therefore the number of rows.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// Owns one simulator and knows over which link the tool is to reach it, so the supply lives
// exactly as long as this object and its settings last from one run to the next.
class Supply {
public:
    // The pseudo-terminal is asked for on the serial link only, which is also the only case where
    // resource() uses its path.
    explicit Supply(Link link) : link_(link), sim_(simtest::SimOptions{.pty = link == Link::Serial}) {}

    std::string resource() const {
        return link_ == Link::Lan ? sim_.tcpResource() : "ASRL" + sim_.ptyPath() + "::INSTR";
    }
    simtest::Sim& sim() { return sim_; }

    ToolResult run(std::vector<std::string> args) {
        // The resource goes in front of the caller's arguments, which may themselves begin with a
        // general option such as --json or --timeout before the subcommand.
        args.insert(args.begin(), {"-r", resource()});
        return runTool(args);
    }

    // The lines the supply received since the last clear, without the opening
    // line; each carries its terminator, "\r" on both links.
    std::vector<std::string> linesAfterOpening(size_t expected) {
        // One record more than the caller expects, because the opening line comes first.
        std::vector<std::string> records = sim_.log(expected + 1, std::chrono::seconds(5));
        sim_.clearLog();
        if (records.empty() || records.front() != kOpeningLine) {
            // An ASSERT cannot be used in a function that returns a value. The test is marked as
            // failed and the records go back untouched, so the caller's comparison prints what did
            // arrive.
            ADD_FAILURE() << "the session did not open with the terminator line";
            return records;
        }
        records.erase(records.begin());
        return records;
    }

private:
    Link link_;
    simtest::Sim sim_;
};

// One run of the tool: its arguments without the resource, the lines expected on the wire in their
// order, and the exact standard output. An empty output means that the command must print nothing.
struct LinesCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // without "\r"
    std::string out;
};

// Levels go out with six decimals. A setting is followed by SYSTEM:ERROR?, which brings back the
// supply's refusal if there is one, while a plain query such as get volt sends its own line alone.
// Two limits are sent together and asked about once, but a ramp with a start level asks twice:
// after setting 0, and again after the ramp to 12 in 5 seconds.
const std::vector<LinesCase> kLinesCases = {
    {"Idn", {"idn"}, {"*IDN?"}, "Valdring, QRV100-150, SN123456, 1.01, 1.01\n"},
    {"SetVolt", {"set", "volt", "12.5"}, {"SOURCE:VOLTAGE 12.500000", "SYSTEM:ERROR?"}, ""},
    {"SetCurr", {"set", "curr", "2"}, {"SOURCE:CURRENT 2.000000", "SYSTEM:ERROR?"}, ""},
    {"SetOvp", {"set", "ovp", "14"}, {"SOURCE:VOLTAGE:PROTECTION 14.000000", "SYSTEM:ERROR?"}, ""},
    {"SetOutputOn", {"set", "output", "on"}, {"OUTPUT:STATE 1", "SYSTEM:ERROR?"}, ""},
    {"SetLimits",
     {"set", "limits", "20", "5"},
     {"SOURCE:VOLTAGE:LIMIT 20.000000", "SOURCE:CURRENT:LIMIT 5.000000", "SYSTEM:ERROR?"},
     ""},
    {"SetNegativeVoltsAsTyped",
     {"set", "trig-volt", "-0"},
     {"SOURCE:VOLTAGE:TRIGGERED -0.000000", "SYSTEM:ERROR?"},
     ""},
    {"SetProtectionVolt",
     {"set", "protection", "volt"},
     {"OUTPUT:PROTECTION:FOLD 2", "STATUS:PROTECTION:ENABLE 66", "SYSTEM:ERROR?"},
     ""},
    {"SetDescription", {"set", "desc", "Bench 3"}, {"SYST:NET:DESC Bench 3", "SYSTEM:ERROR?"}, ""},
    {"GetVolt", {"get", "volt"}, {"SOURCE:VOLTAGE?"}, "0\n"},
    {"GetOutput", {"get", "output"}, {"OUTPUT:STATE?"}, "off\n"},
    {"GetMode", {"get", "mode"}, {"STATUS:PROTECTION:CONDITION?"}, "CV\n"},
    {"GetLimits", {"get", "limits"}, {"SOURCE:VOLTAGE:LIMIT?", "SOURCE:CURRENT:LIMIT?"}, "100 150\n"},
    {"GetLimitsJson",
     {"--json", "get", "limits"},
     {"SOURCE:VOLTAGE:LIMIT?", "SOURCE:CURRENT:LIMIT?"},
     "{\"voltage\":100.0,\"current\":150.0}\n"},
    {"GetErrorsEmpty", {"get", "errors"}, {"SYSTEM:ERROR?"}, "0, No error\n"},
    {"RampFromTo",
     {"ramp", "volt", "0", "12", "--time", "5"},
     {"SOURCE:VOLTAGE 0.000000", "SYSTEM:ERROR?", "SOURCE:VOLTAGE:RAMP 12.000000 5.000000", "SYSTEM:ERROR?"},
     ""},
    {"RampTriggered",
     {"ramp", "curr", "3", "--time", "2", "--triggered"},
     {"SOURCE:CURRENT:RAMP:TRIGGERED 3.000000 2.000000", "SYSTEM:ERROR?"},
     ""},
    {"TriggerBoth", {"trigger"}, {"TRIGGER:TYPE 3", "SYSTEM:ERROR?"}, ""},
    {"TriggerRamp", {"trigger", "ramp"}, {"TRIGGER:RAMP", "SYSTEM:ERROR?"}, ""},
    {"Abort", {"abort"}, {"TRIGGER:ABORT", "SYSTEM:ERROR?"}, ""},
    {"RawQuery", {"raw", "MEAS:VOLT?"}, {"MEAS:VOLT?"}, "+0.00000E+00\n"},
    {"RawCommand", {"raw", "OUTP:STAT 1"}, {"OUTP:STAT 1", "SYSTEM:ERROR?"}, ""},
    {"Status",
     {"status"},
     {"*IDN?", "OUTPUT:STATE?", "STATUS:PROTECTION:CONDITION?", "SOURCE:VOLTAGE?", "MEASURE:VOLTAGE?",
      "SOURCE:VOLTAGE:PROTECTION?", "SOURCE:CURRENT?", "MEASURE:CURRENT?", "SOURCE:VOLTAGE:LIMIT?",
      "SOURCE:CURRENT:LIMIT?", "STATUS:PROTECTION:ENABLE?", "*STB?", "SYSTEM:ERROR?"},
     "Identity     Valdring, QRV100-150, SN123456, 1.01, 1.01\n"
     "Output       off, CV\n"
     "Voltage      0 V set, 0 V measured, protection at 110 V\n"
     "Current      150 A set, 0 A measured\n"
     "Soft limits  100 V, 150 A\n"
     "Protection   normal\n"
     "Status byte  00\n"
     "Errors       none\n"},
};

class ToolLines : public ::testing::TestWithParam<Link> {};

TEST_P(ToolLines, EachSubcommandSendsExactlyItsLines) {
    for (const LinesCase& c : kLinesCases) {
        SCOPED_TRACE(c.name);
        // A supply of its own for each case: soft limits and protection mode
        // are stored settings that no reset undoes.
        Supply supply(GetParam());
        ToolResult r = supply.run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        std::vector<std::string> expected;
        for (const std::string& line : c.lines) expected.push_back(line + "\r");
        // Comparing the whole list also fixes the order of the lines.
        EXPECT_EQ(supply.linesAfterOpening(expected.size()), expected);
    }
}

// Each run is a process and a session of its own, so the values must last in the supply between
// them. The 12.5 sent as 12.500000 is printed without the trailing zeros, and the final check asks
// the simulator directly instead of through the tool.
TEST_P(ToolLines, ASettingReadsBackAsTyped) {
    Supply supply(GetParam());
    ASSERT_EQ(supply.run({"set", "volt", "12.5"}).exitCode, 0);
    ASSERT_EQ(supply.run({"set", "output", "on"}).exitCode, 0);
    EXPECT_EQ(supply.run({"get", "volt"}).out, "12.5\n");
    EXPECT_EQ(supply.run({"get", "output"}).out, "on\n");
    EXPECT_EQ(supply.sim().stateValue("output"), "1");
}

// The generator ends the test names in Lan or Serial, where googletest would otherwise use a
// number.
INSTANTIATE_TEST_SUITE_P(Links, ToolLines, ::testing::Values(Link::Lan, Link::Serial),
                         [](const auto& info) { return info.param == Link::Lan ? "Lan" : "Serial"; });

// A loopback port nobody listens on.
int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one and getsockname tells which. Closing the
    // socket then leaves that port without a listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The socket address holds the port in network byte order, while the resource string needs the
    // plain number.
    return ntohs(address.sin_port);
}

// Status 2 stands for arguments or a resource string the tool refuses, 3 for an error the supply
// reports, and 4 for a link that cannot be opened, breaks or stays silent. The monitor tests below
// add 1 for output that cannot be written and 128 plus the signal number.
constexpr int kUsage = 2;
constexpr int kInstrumentError = 3;
constexpr int kLinkFailure = 4;

TEST(ToolExitCodes, ResourcesThatCannotBeOpened) {
    // The line between the two codes is the form of the resource: a well-formed one that leads
    // nowhere is a link failure, while a malformed or absent one is a usage error.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"-r", "TCPIP0::127.0.0.1::" + std::to_string(closedPort()) + "::SOCKET", "get", "volt"},
         kLinkFailure,
         "could not be reached"},
        {{"-r", "ASRL/dev/korvel-no-such-port::INSTR", "get", "volt"}, kLinkFailure, "could not be reached"},
        {{"-r", "NOSUCH0::1::INSTR", "get", "volt"}, kUsage, "malformed"},
        {{"get", "volt"}, kUsage, "no resource"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        ToolResult r = runTool(c.args);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_EQ(r.out, "");
    }
}

TEST(ToolExitCodes, TheResourceMayComeFromTheEnvironment) {
    Supply supply(Link::Lan);
    ::setenv("KORVEL_RESOURCE", supply.resource().c_str(), 1);
    // The tool must get to see the variable set above. No -r is given, so the reading can come
    // only through it.
    tooltest::ToolProcess tool({"get", "curr"}, /*unsetResource=*/false);
    ToolResult r = tool.finish();
    ::unsetenv("KORVEL_RESOURCE");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "150\n");
}

TEST(ToolExitCodes, ASilentSupplyIsALinkFailureAfterTheTimeout) {
    for (Link link : {Link::Lan, Link::Serial}) {
        Supply supply(link);
        supply.sim().fault("SILENT");
        // The timeout is in seconds; 0.3 keeps the wait short on both links.
        ToolResult r = supply.run({"--timeout", "0.3", "get", "volt"});
        EXPECT_EQ(r.exitCode, kLinkFailure);
        EXPECT_THAT(r.err, HasSubstr("timeout expired"));
        EXPECT_EQ(r.out, "");
    }
}

TEST(ToolExitCodes, ASupplyThatHangsUpIsALinkFailure) {
    Supply supply(Link::Lan);
    for (const char* fault : {"DROP MATCH SOURCE", "CUT 3 MATCH SOURCE"}) {
        SCOPED_TRACE(fault);
        // Both faults name SOURCE, which the opening line does not contain, so the session opens
        // and the loss falls on the query SOURCE:VOLTAGE?.
        supply.sim().fault(fault);
        ToolResult r = supply.run({"get", "volt"});
        EXPECT_EQ(r.exitCode, kLinkFailure);
        EXPECT_THAT(r.err, HasSubstr("connection was lost"));
        // Taken back so that the next run meets its own fault alone.
        supply.sim().fault("NONE");
    }
}

TEST(ToolExitCodes, RefusedArgumentsSendNothing) {
    Supply supply(Link::Lan);
    // With the log emptied here, a record found at the end must come from one of the refused runs.
    supply.sim().clearLog();
    // Each row has to be turned down on its form alone. For the timeouts, 4294968 seconds are
    // 4294968000 milliseconds, just above 4294967295, the most that 32 unsigned bits can hold.
    const std::vector<std::vector<std::string>> refused = {
        {"set", "volt", "nan"},
        {"set", "volt", "inf"},
        {"set", "volt", "12,5"},
        {"set", "volt"},
        {"set", "limits", "20"},
        {"set", "output", "maybe"},
        {"set", "nosuch", "1"},
        {"set", "volt-avg", "40000"},
        {"set", "desc", "a;*RST"},
        {"set", "protection", "odd"},
        {"raw", "VOLT 1;*RST"},
        {"raw", "*RST\n*CLS"},
        {"raw", ""},
        {"get", "nosuch"},
        {"ramp", "volt", "12"},
        // A ramp's time in the grammar its levels follow.
        {"ramp", "volt", "5", "--time", "0x10"},
        {"ramp", "volt", "5", "--time", "inf"},
        {"ramp", "volt", "5", "--time", " 5"},
        {"ramp", "volt", "5", "--time", "-1"},
        {"trigger", "later"},
        {"monitor", "--interval", "0"},
        {"monitor", "--interval", "nan"},
        {"monitor", "--interval", "1e300"},
        {"--timeout", "-1", "idn"},
        // Not silently the driver's own timeout: NaN, and more milliseconds
        // than the session's timeout holds.
        {"--timeout", "nan", "idn"},
        {"--timeout", "4294968", "idn"},
        {"--timeout", "1e300", "idn"},
        // The sign after '+' as the MQTT bridge refuses it: one grammar.
        {"set", "volt", "+-5"},
        {"set", "volt", "++5"},
        {"set", "volt", "+"},
        {"set", "volt", "0.000000000000000000000000000000001"},
        {"set", "volt-avg", "+-4"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(testing::PrintToString(args));
        ToolResult r = supply.run(args);
        EXPECT_EQ(r.exitCode, kUsage);
        EXPECT_NE(r.err, "");
    }
    // ElementsAre with no arguments matches only an empty list. Even the opening line is absent,
    // so the arguments are checked before a session is opened.
    EXPECT_THAT(supply.sim().log(), ElementsAre());
}

TEST(ToolExitCodes, TheSupplysErrorsAreShownAndExitThree) {
    Supply supply(Link::Lan);
    // The first case asks for 200 V where the voltage limit reads 100. The third is a query the
    // supply does not know: the short timeout bounds the wait for a reply, and the run must still
    // end with the supply's own error and status 3, not as a link failure.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"set", "volt", "200"}, "-222, Data out of range"},
        {{"raw", "VOLT:BOGUS 1"}, "-113, Undefined header"},
        {{"--timeout", "0.3", "raw", "BOGUS?"}, "-113, Undefined header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ToolResult r = supply.run(c.args);
        EXPECT_EQ(r.exitCode, kInstrumentError);
        EXPECT_THAT(r.err, HasSubstr(c.says));
    }
}

TEST(ToolExitCodes, HelpForEverySubcommand) {
    for (const char* sub : {"idn", "status", "set", "get", "ramp", "trigger", "abort", "monitor", "raw"}) {
        SCOPED_TRACE(sub);
        // Help needs neither a resource nor a supply, and goes to standard output with status 0.
        ToolResult r = runTool({sub, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_THAT(r.out, HasSubstr(std::string("korvel ") + sub));
    }
    EXPECT_THAT(runTool({"set", "--help"}).out, HasSubstr("limits VOLTS AMPS"));
    EXPECT_THAT(runTool({"get", "--help"}).out, HasSubstr("meas-curr"));
}

// The supply's bytes need not be UTF-8: JSON output replaces what is not
// (U+FFFD) and stays valid, plain text keeps the bytes as they came.
TEST(ToolReplies, BytesThatAreNotTextNeverBreakTheOutput) {
    Supply supply(Link::Lan);
    // The doubled backslashes pass the escapes on as text, and the simulator makes the bytes FF
    // and FE of them. Neither byte can occur in valid UTF-8.
    supply.sim().cannedReply("*IDN?", "Valdring\\xFF\\xFE, QRV100-150, SN1, 1.01, 1.01");
    // EF BF BD is U+FFFD in UTF-8. It stands here twice because each of the two bad bytes is
    // replaced on its own.
    const std::string replaced = "Valdring\xEF\xBF\xBD\xEF\xBF\xBD, QRV100-150";
    struct Case {
        std::vector<std::string> args;
        std::string holds;
    } cases[] = {
        {{"--json", "get", "idn"}, "\"" + replaced},
        {{"--json", "idn"}, "\"" + replaced},
        {{"--json", "status"}, "\"identity\": \"" + replaced},
        {{"get", "idn"}, "Valdring\xFF\xFE, QRV100-150"},
        {{"status"}, "Identity     Valdring\xFF\xFE, QRV100-150"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ToolResult r = supply.run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.holds));
        if (c.args.front() == "--json") {
            // Looks through the entire output, since the comparison above covers only the part
            // around the identity.
            EXPECT_EQ(r.out.find('\xFF'), std::string::npos);
        }
    }
}

class ToolMonitor : public ::testing::TestWithParam<Link> {};

// An interval below the clock's tick reads as fast as the supply answers.
TEST_P(ToolMonitor, AnIntervalBelowTheClocksTickRuns) {
    Supply supply(GetParam());
    // 1e-12 and 1e-300 seconds are far below one nanosecond, yet they count as valid intervals,
    // unlike 0, which is refused as a usage error.
    for (const char* interval : {"1e-12", "1e-9", "1e-300"}) {
        SCOPED_TRACE(interval);
        ToolResult r = supply.run({"monitor", "--interval", interval, "--count", "3"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(split(r.out, '\n').size(), 3u) << r.out;
    }
}

// Rows nobody receives are lost readings: the run fails and says so.
TEST_P(ToolMonitor, ARowThatCannotBeWrittenFailsTheRun) {
    Supply supply(GetParam());
    // The first round writes plain rows, the second CSV to standard output; a failed write must be
    // noticed in both.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--csv", "-"}}) {
        std::vector<std::string> args = {"-r", supply.resource(), "monitor", "--interval", "0.02", "--count", "3"};
        args.insert(args.end(), extra.begin(), extra.end());
        SCOPED_TRACE(testing::PrintToString(args));
        // On Linux each write to /dev/full fails as on a full disk, so the tool loses its rows
        // while the supply answers as usual.
        tooltest::ToolProcess tool(args, true, "/dev/full");
        ToolResult r = tool.finish();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr("cannot write standard output"));
    }
}

// Ctrl-C (or SIGTERM) while the supply is silent ends the exchange at once
// and the run with 128 + the signal, as a shell expects; without it the run
// would wait out the long timeout.
TEST_P(ToolMonitor, ASignalDuringASilenceEndsTheExchangeAtOnce) {
    const struct {
        int signo;
        int code;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signo);
        Supply supply(GetParam());
        supply.sim().fault("SILENT");
        supply.sim().clearLog();
        // The timeout of 120 seconds is much longer than the 20 that finish() allows below, so the
        // test passes only if the signal breaks off the wait.
        tooltest::ToolProcess tool({"-r", supply.resource(), "--timeout", "120", "monitor", "--interval", "0.02"});
        // The opening line, then the first query, which gets no reply: the
        // tool is inside the exchange.
        const std::vector<std::string> lines = supply.sim().log(2, std::chrono::seconds(10));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "MEASURE:VOLTAGE?\r");
        tool.signal(c.signo);
        ToolResult r = tool.finish(std::chrono::seconds(20));
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        // The signal is the whole reason for the end, so neither a timeout message nor a partial
        // row may appear.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
    }
}

TEST_P(ToolMonitor, CountedReadingsAsRowsAndCsv) {
    Supply supply(GetParam());
    supply.sim().control("SOURCE:VOLTAGE 5");
    supply.sim().control("OUTPUT:STATE 1");
    // Cleared after the set-up and before the run, because linesAfterOpening expects the opening
    // line to be the first record.
    supply.sim().clearLog();
    char csvPath[] = "/tmp/korvel-monitor-XXXXXX";
    // mkstemp writes the chosen name over the X's, so the path must be a writable array. Only the
    // name is needed, since the tool opens the file itself.
    int fd = ::mkstemp(csvPath);
    ASSERT_GE(fd, 0);
    ::close(fd);

    ToolResult r = supply.run({"monitor", "--interval", "0.02", "--count", "3", "--csv", csvPath});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // Rows on standard output (not a terminal): time, volts, amps, mode.
    std::vector<std::string> rows = split(r.out, '\n');
    ASSERT_EQ(rows.size(), 3u) << r.out;
    for (const std::string& row : rows) {
        std::vector<std::string> fields = split(row, ' ');
        ASSERT_EQ(fields.size(), 4u) << row;
        EXPECT_EQ(fields[1], "5");
        EXPECT_EQ(fields[2], "0.5");  // 5 V into the simulator's 10 ohm load
        EXPECT_EQ(fields[3], "CV");
    }

    // All lines are read before the file is removed, so a check that fails below leaves nothing
    // behind in /tmp.
    std::ifstream csv(csvPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(csv, line);) lines.push_back(line);
    ::unlink(csvPath);
    // One heading and three readings.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "time,voltage,current,mode");
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields = split(lines[i], ',');
        ASSERT_EQ(fields.size(), 4u) << lines[i];
        // The heading shifts the index by one: lines[1] belongs to rows[0]. A reading must carry
        // the same time in both outputs.
        EXPECT_EQ(fields[0], split(rows[i - 1], ' ')[0]);
        EXPECT_EQ(fields[0].back(), 'Z');
        // Compared as numbers, which leaves the notation in the CSV file open, whereas the rows
        // above must read exactly 5 and 0.5.
        EXPECT_DOUBLE_EQ(std::stod(fields[1]), 5.0);
        EXPECT_DOUBLE_EQ(std::stod(fields[2]), 0.5);
        EXPECT_EQ(fields[3], "CV");
    }

    // A reading is three queries in this order, so three readings make nine lines, with no
    // SYSTEM:ERROR? in between.
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i)
        for (const char* line : {"MEASURE:VOLTAGE?\r", "MEASURE:CURRENT?\r", "STATUS:PROTECTION:CONDITION?\r"})
            expected.push_back(line);
    EXPECT_EQ(supply.linesAfterOpening(expected.size()), expected);
}

TEST_P(ToolMonitor, CtrlCEndsItCleanly) {
    Supply supply(GetParam());
    tooltest::ToolProcess tool({"-r", supply.resource(), "monitor", "--interval", "0.02"});
    // Once a row has arrived the monitor is known to be reading, so the signal cannot come before
    // it has started.
    ASSERT_TRUE(tool.waitForLine());
    tool.signal(SIGINT);
    ToolResult r = tool.finish();
    // Status 0, unlike the 130 of the silent supply: here the supply answers, and Ctrl-C is the
    // ordinary way to end a run without a count.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');  // no row cut in half
    EXPECT_EQ(r.err, "");
    // The supply is free for the next client at once.
    EXPECT_EQ(supply.run({"get", "mode"}).out, "CV\n");
}

INSTANTIATE_TEST_SUITE_P(Links, ToolMonitor, ::testing::Values(Link::Lan, Link::Serial),
                         [](const auto& info) { return info.param == Link::Lan ? "Lan" : "Serial"; });

}  // namespace
