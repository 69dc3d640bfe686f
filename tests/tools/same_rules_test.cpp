// The cross-client table (tests/clients/same_rules_cases.json) through
// `korvel set`: each case accepted or refused as the table says, with the
// lines it names at the supply and no others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "tool_process.h"

namespace {

// The tool's exit status for each outcome of the table.
int exitCodeOf(const std::string& outcome) {
    if (outcome == "accepted") return 0;
    if (outcome == "argument") return 2;
    if (outcome == "instrument") return 3;
    ADD_FAILURE() << "unknown outcome " << outcome;
    return -1;
}

// The commands of the case as the table counts them: no queries, no opening
// terminator line, no line end.
std::vector<std::string> commands(const std::vector<std::string>& records) {
    std::vector<std::string> out;
    for (std::string line : records) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.find('?') != std::string::npos || line == "SYST0:NET:TERM 1") continue;
        out.push_back(line);
    }
    return out;
}

TEST(SameRules, TheToolJudgesEachCaseAsTheTableSays) {
    std::ifstream file(SAME_RULES_CASES);
    ASSERT_TRUE(file) << SAME_RULES_CASES;
    const nlohmann::json table = nlohmann::json::parse(file);
    simtest::Sim sim;
    for (const auto& c : table.at("cases")) {
        const std::string quantity = c.at("quantity");
        const auto values = c.at("values").get<std::vector<std::string>>();
        SCOPED_TRACE(quantity + " " + testing::PrintToString(values));
        sim.clearLog();
        std::vector<std::string> args = {"-r", sim.tcpResource(), "set", quantity};
        args.insert(args.end(), values.begin(), values.end());
        const tooltest::ToolResult r = tooltest::runTool(args);
        EXPECT_EQ(r.exitCode, exitCodeOf(c.at("outcome"))) << r.err;
        EXPECT_EQ(commands(sim.log()), c.at("lines").get<std::vector<std::string>>());
    }
}

}  // namespace
