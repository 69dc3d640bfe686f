// `korvel find` against qrv-sim's GPIB adapter face with supplies at two
// addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "sim_fixture.h"
#include "tool_process.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the find command as a process against a simulator that plays a GPIB adapter with supplies
// at addresses 5 and 12. The simulator has to be up first, since its port goes into KORVEL_GPIB0,
// from which the tool learns where the board is. The tests then look for the found addresses in
// the plain and the JSON output. The last test uses no simulator and expects an explanation in
// place of a list.
class FindOnAdapter : public ::testing::Test {
protected:
    FindOnAdapter() : sim_(simtest::SimOptions{.extraArgs = {"--prologix-port", "0", "--gpib-address", "5,12"}}) {
        // The simulator was given port 0 and so picks a free one; the number must be asked for
        // once it runs.
        setting_ = "prologix:127.0.0.1:" + std::to_string(sim_.prologixPort());
        setenv("KORVEL_GPIB0", setting_.c_str(), 1);
        // With a directory that does not exist, no configuration file of the user can change the
        // outcome.
        setenv("XDG_CONFIG_HOME", "/nonexistent-korvel-test-config", 1);
    }
    ~FindOnAdapter() override { unsetenv("KORVEL_GPIB0"); }

    tooltest::ToolResult find(std::vector<std::string> args) {
        args.insert(args.begin(), "find");
        tooltest::ToolProcess tool(args);
        // 31 addresses with a short, bounded wait each.
        return tool.finish(std::chrono::seconds(120));
    }

    simtest::Sim sim_;
    std::string setting_;
};

TEST_F(FindOnAdapter, ListsTheBoardAndTheSuppliesThatAnswer) {
    const tooltest::ToolResult r = find({});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("GPIB0: " + setting_ + " (from KORVEL_GPIB0)\n"));
    EXPECT_THAT(r.out, HasSubstr("  GPIB0::5::INSTR  Valdring"));
    EXPECT_THAT(r.out, HasSubstr("  GPIB0::12::INSTR  Valdring"));
    EXPECT_THAT(r.out, HasSubstr("SN123412"));
    // No supply sits at address 6, and an address that stays silent must not be listed.
    EXPECT_THAT(r.out, Not(HasSubstr("GPIB0::6::INSTR")));
}

TEST_F(FindOnAdapter, SaysTheSameInJson) {
    const tooltest::ToolResult r = find({"--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"board\": 0"));
    EXPECT_THAT(r.out, HasSubstr("\"resource\": \"GPIB0::5::INSTR\""));
    EXPECT_THAT(r.out, HasSubstr("\"resource\": \"GPIB0::12::INSTR\""));
    EXPECT_THAT(r.out, HasSubstr("\"info\": \"" + setting_ + " (from KORVEL_GPIB0)\""));
}

TEST(Find, SaysWhyBoardZeroCannotBeUsed) {
    unsetenv("KORVEL_GPIB0");
    setenv("XDG_CONFIG_HOME", "/nonexistent-korvel-test-config", 1);
    tooltest::ToolProcess tool({"find"});
    const tooltest::ToolResult r = tool.finish(std::chrono::seconds(120));
    // A board that cannot be used is a finding and not a failure: the status stays 0 and the
    // reason goes to standard output.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("GPIB0: No adapter for GPIB0: set KORVEL_GPIB0=prologix:"));
}

}  // namespace
