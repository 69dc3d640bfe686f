// `korvel run` as a script runs it against qrv-sim: the steps it prints and
// logs, the lines at the supply, and the exit status of a refused profile, a
// Ctrl-C, a lost link and an instrument error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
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

// A temporary directory that lasts as long as the object: the destructor removes it with its
// contents, including a log the tool wrote there.
class ScratchFiles {
public:
    ScratchFiles() {
        char name[] = "/tmp/korvel-run-XXXXXX";
        dir_ = mkdtemp(name);
    }
    ~ScratchFiles() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string write(const std::string& name, const std::string& text) const {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a tool can read it. An existing file of that name is overwritten.
        std::ofstream(dir_ + "/" + name) << text;
        return dir_ + "/" + name;
    }
    std::string read(const std::string& path) const {
        std::stringstream text;
        // A missing file reads as an empty string, just like an empty one, so a log that was never
        // written shows up as zero rows.
        text << std::ifstream(path).rdbuf();
        return text.str();
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// A final newline adds no empty element: "a\nb\n" gives two lines, so the size is the number of
// lines printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The settings lines the supply received, in order, without line ends.
std::vector<std::string> settings(simtest::Sim& sim) {
    std::vector<std::string> out;
    for (std::string record : sim.log()) {
        while (!record.empty() && (record.back() == '\r' || record.back() == '\n')) record.pop_back();
        if (record.find('?') == std::string::npos && record.rfind("SYST0:NET:TERM", 0) != 0) out.push_back(record);
    }
    return out;
}

class RunCommand : public ::testing::Test {
protected:
    // For runs that go to their end; a test that must act while the tool is running builds a
    // ToolProcess itself and passes -r on its own.
    ToolResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-r", sim_.tcpResource()});
        return runTool(args);
    }

    simtest::Sim sim_;
    ScratchFiles files_;
};

TEST_F(RunCommand, PrintsAndLogsEveryStepAsItStarts) {
    const std::string profile = files_.write("p.csv",
                                             "# two steps\n"
                                             "duration,volt,curr,output\n"
                                             "0.05,5,2,on\n"
                                             "0.05,1,,off\n");
    const std::string log = files_.path("steps.csv");
    const ToolResult r = run({"run", profile, "--repeat", "2", "--log", log});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> printed = lines(r.out);
    ASSERT_EQ(printed.size(), 4u) << r.out;
    EXPECT_THAT(printed[0], HasSubstr("step 1/4 line 3 pass 1 planned 0.000000 actual "));
    // Three steps of 0.05 s come before the fourth: 3 * 0.05 = 0.15.
    EXPECT_THAT(printed[3], HasSubstr("step 4/4 line 4 pass 2 planned 0.150000 actual "));
    const std::vector<std::string> rows = lines(files_.read(log));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "index,step,repetition,line,planned_s,actual_s,late_ms");
    // The log counts from zero where the printed line counts from one: step 4/4 of pass 2 is index
    // 3, step 1, repetition 1. The file line is 4 in both.
    EXPECT_EQ(rows[4].rfind("3,1,1,4,0.150000,", 0), 0u) << rows[4];
    // The supply starts at its full 150 A: the current comes down before
    // the voltage goes up; on the second pass it stays, after the voltage.
    EXPECT_THAT(settings(sim_),
                ElementsAre("SOURCE:CURRENT 2.000000", "SOURCE:VOLTAGE 5.000000", "OUTPUT:STATE 1", "OUTPUT:STATE 0",
                            "SOURCE:VOLTAGE 1.000000", "SOURCE:VOLTAGE 5.000000", "SOURCE:CURRENT 2.000000",
                            "OUTPUT:STATE 1", "OUTPUT:STATE 0", "SOURCE:VOLTAGE 1.000000"));
}

TEST_F(RunCommand, ARefusedProfileNamesLineAndColumnAndSendsNothing) {
    struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"duration,volt,amps\n1,2,3\n", "line 1, column amps: unknown column"},
        {"duration,volt\n1,2\n# next\n-1,2\n", "line 4, column duration:"},
        {"duration,volt\n1,101\n", "line 2, column volt: 101 V is above the supply's rating"},
        {"", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ToolResult r = run({"run", files_.write("bad.csv", c.text)});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_EQ(r.out, "");
    }
    // The simulator's log is not cleared between the cases, so one look here covers the four of
    // them.
    EXPECT_THAT(settings(sim_), ElementsAre());
    EXPECT_EQ(run({"run", files_.path("absent.csv")}).exitCode, 2);
    // The profile itself is valid, which leaves the repeat count of 0 as the reason for the
    // refusal.
    EXPECT_EQ(run({"run", files_.write("ok.csv", "duration,volt\n1,1\n"), "--repeat", "0"}).exitCode, 2);
}

TEST_F(RunCommand, CtrlCStopsTheRunAtOnce) {
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "hold" : "no hold");
        sim_.clearLog();
        std::vector<std::string> args = {"-r", sim_.tcpResource(), "run",
                                         files_.write("long.csv", "duration,volt,output\n60,4,on\n60,8,\n")};
        if (hold) args.push_back("--hold");
        tooltest::ToolProcess tool(args);
        // Once the first step is printed, the signal falls within its 60 s. finish() gives up
        // after 30 s, so a tool that ignored the signal would be killed and report -1 instead of
        // 130.
        ASSERT_TRUE(tool.waitForLine());
        tool.signal(SIGINT);
        const ToolResult r = tool.finish();
        EXPECT_EQ(r.exitCode, 130);
        EXPECT_THAT(r.err, HasSubstr("stopped at step 1 of 2 (line 2)"));
        EXPECT_EQ(sim_.stateValue("output"), hold ? "1" : "0");
        EXPECT_EQ(sim_.stateValue("volts"), "4");
    }
}

TEST_F(RunCommand, ALostLinkAndAnInstrumentErrorNameTheStep) {
    // The soft limit drops while the run waits for its second step.
    tooltest::ToolProcess tool(
        {"-r", sim_.tcpResource(), "run", files_.write("p.csv", "duration,volt,output\n0.5,4,on\n0.5,30,\n")});
    // Step 1 has to be under way before the limit changes; its 0.5 s leaves time for that, and
    // then the 30 V of step 2 exceeds the 20 V limit.
    ASSERT_TRUE(tool.waitForLine());
    sim_.control("SOURCE:VOLTAGE:LIMIT 20");
    ToolResult r = tool.finish();
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_THAT(r.err, HasSubstr("at step 2 of 2 (line 3):\n  -222,"));
    EXPECT_THAT(r.err, HasSubstr("the output is off"));

    // 5 V is below the limit set above, so the lost link is what ends this run.
    tooltest::ToolProcess lost(
        {"-r", sim_.tcpResource(), "run", files_.write("p.csv", "duration,volt,output\n0.5,4,on\n0.5,5,\n")});
    ASSERT_TRUE(lost.waitForLine());
    sim_.kill();
    r = lost.finish();
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_THAT(r.err, HasSubstr("link lost at step 2 of 2 (line 3)"));
}

}  // namespace
