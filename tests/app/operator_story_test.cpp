// An operator's session with the simulated supply, over each link: program
// 12.5 V into a 10 ohm load with the output on, watch the readings follow,
// switch the output off and watch them drop, quit.
#include "app_harness.h"

#include <gtest/gtest.h>

using apptest::AppHarness;
using apptest::Link;

namespace {

// Ticks until both reading boxes show the expected texts; at most one cycle.
bool readingsReach(AppHarness& app, const std::string& volts, const std::string& amps) {
    for (int tick = 0; tick < 5; ++tick) {
        if (!app.tick()) return false;
        if (app.text(MAIN_MEAS_VOLT) == volts && app.text(MAIN_MEAS_CURR) == amps) return true;
    }
    return false;
}

}  // namespace

class OperatorStory : public testing::TestWithParam<Link> {};

TEST_P(OperatorStory, ReadingsFollowTheOutputWithinOneCycle) {
    simtest::SimOptions options;
    options.loadOhms = 10.0;
    auto sim = apptest::startSim(GetParam(), options);
    auto app = AppHarness::live(GetParam(), *sim);
    ASSERT_TRUE(app.running());
    ASSERT_TRUE(app.tick(3));  // somewhere in the middle of a cycle

    ASSERT_TRUE(app.commit(MAIN_VOLT, 12.5));
    ASSERT_TRUE(app.commit(MAIN_CURR, 5.0));
    ASSERT_TRUE(app.commit(MAIN_OUTPUT, 1));
    EXPECT_EQ(sim->stateValue("output"), "1");
    EXPECT_TRUE(readingsReach(app, "12.50", "1.25")) << app.text(MAIN_MEAS_VOLT) << " " << app.text(MAIN_MEAS_CURR);
    ASSERT_TRUE(app.tick(5));
    EXPECT_EQ(app.intValue(MAIN_CV_LAMP), 1);
    EXPECT_EQ(app.intValue(MAIN_CC_LAMP), 0);
    EXPECT_DOUBLE_EQ(app.value(MAIN_VOLT), 12.5) << "the refresh keeps what the supply confirms";
    EXPECT_EQ(app.text(MAIN_ERROR), "No Error");

    ASSERT_TRUE(app.commit(MAIN_OUTPUT, 0));
    EXPECT_TRUE(readingsReach(app, "0.00", "0.00")) << app.text(MAIN_MEAS_VOLT) << " " << app.text(MAIN_MEAS_CURR);
    EXPECT_EQ(app.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, OperatorStory, testing::Values(Link::Lan, Link::Serial),
                         [](const auto& info) { return std::string(apptest::linkName(info.param)); });
