// The main panel's strip chart as the program feeds it: the plan a sequence
// hands it through the toolkit's C functions, and each quantity placed at
// the time it was read.
#include "app_harness.h"
#include "app_state.h"
#include "main_panel.h"
#include "reading_feed.h"
#include "strip_chart.h"
#include "strip_chart_test.h"
#include "toolkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using apptest::AppHarness;

namespace {

// Tests the strip chart through the running main panel. The first test, on a demo harness, sets a
// plan, makes calls that must fail without touching it, then clears plan and readings separately
// to show that each clear leaves the other alone. The second needs the simulator this fixture
// brings: it steps the program one reading at a time and compares the chart's last point before
// and after the mode is read. Its tick counts rely on the order of the reading cycle, so it first
// ticks until readingStep is back at 0.
class StripChartLive : public apptest::LiveOnLan {};

}  // namespace

TEST(StripChartPlanApi, APlanIsCheckedKeptAndCleared) {
    AppHarness app = AppHarness::demo();
    ASSERT_TRUE(app.tick(3));
    const double t = chartClockSeconds();
    const double inf = std::numeric_limits<double>::infinity();
    // Two points share the time t + 2, which makes a step from 5 V to 10 V: equal times are
    // accepted, only going back is refused.
    const StripPlanPoint good[] = {{t, 5.0, 1.0}, {t + 2.0, 5.0, 1.0}, {t + 2.0, 10.0, inf}, {t + 5.0, 10.0, 1.0}};
    ASSERT_EQ(SetStripChartPlan(mainPanel, MAIN_CHART, good, 4), 0);
    const auto kept = tk_test::stripChartPlan(mainPanel, MAIN_CHART);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[2].volts, 10.0);
    EXPECT_TRUE(std::isnan(kept[2].amps)) << "an infinite value is no plan there";
    // t + 3.5 lies between the points at t + 2 and t + 5, both at 10 V.
    EXPECT_NE(tk_test::stripChartReadoutAt(mainPanel, MAIN_CHART, t + 3.5).find("plan 10.00 V"), std::string::npos);

    const StripPlanPoint backwards[] = {{t + 1.0, 1.0, 1.0}, {t, 1.0, 1.0}};
    const StripPlanPoint noTime[] = {{std::nan(""), 1.0, 1.0}};
    struct Case {
        const char* name;
        int panel, control;
        const StripPlanPoint* points;
        int count;
        int status;
    };
    // A count of 100001 goes far past the four points in good, so the call must refuse it before
    // reading the array.
    const Case refused[] = {
        {"time goes back", mainPanel, MAIN_CHART, backwards, 2, TK_ERR_BAD_VALUE},
        {"a time that is no number", mainPanel, MAIN_CHART, noTime, 1, TK_ERR_BAD_VALUE},
        {"a negative count", mainPanel, MAIN_CHART, good, -1, TK_ERR_BAD_VALUE},
        {"points missing", mainPanel, MAIN_CHART, nullptr, 3, TK_ERR_BAD_VALUE},
        {"too many points", mainPanel, MAIN_CHART, good, 100001, TK_ERR_BAD_VALUE},
        {"not a chart", mainPanel, MAIN_VOLT, good, 4, TK_ERR_WRONG_KIND},
        {"no such panel", 9999, MAIN_CHART, good, 4, TK_ERR_BAD_PANEL},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetStripChartPlan(c.panel, c.control, c.points, c.count), c.status);
        EXPECT_EQ(tk_test::stripChartPlan(mainPanel, MAIN_CHART).size(), 4u) << "the plan stays as it was";
    }

    const std::size_t points = tk_test::stripChartPoints(mainPanel, MAIN_CHART).size();
    ASSERT_EQ(ClearStripChartPlan(mainPanel, MAIN_CHART), 0);
    EXPECT_TRUE(tk_test::stripChartPlan(mainPanel, MAIN_CHART).empty());
    EXPECT_EQ(tk_test::stripChartPoints(mainPanel, MAIN_CHART).size(), points) << "the readings stay";
    ASSERT_EQ(SetStripChartPlan(mainPanel, MAIN_CHART, good, 4), 0);
    ASSERT_EQ(ClearStripChart(mainPanel, MAIN_CHART), 0);
    EXPECT_EQ(tk_test::stripChartPlan(mainPanel, MAIN_CHART).size(), 4u) << "clearing the readings keeps the plan";
}

// The change to CC goes on the chart when the mode was read, not with the
// voltage read after it.
TEST_F(StripChartLive, EachQuantityLandsAtTheTimeItWasRead) {
    ASSERT_TRUE(app_->commit(MAIN_OUTPUT, 1));
    ASSERT_TRUE(app_->commit(MAIN_CURR, 2.0));
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 5.0));
    // At 5 V a load of 10 draws 0.5 A, under the 2 A setting, so the supply stays in CV; a load of
    // 1 would draw 5 A, which forces CC.
    sim_->setLoad(10.0);
    while (readingStep != 0) ASSERT_TRUE(app_->tick());
    ASSERT_TRUE(app_->tick(5));  // a whole cycle in CV
    sim_->setLoad(1.0);          // CC from now on
    ASSERT_TRUE(app_->tick(4));  // voltage, current, the two settings
    const auto before = tk_test::stripChartPoints(mainPanel, MAIN_CHART);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back().mode, STRIP_MODE_CV);
    ASSERT_TRUE(app_->tick());  // the mode
    const auto after = tk_test::stripChartPoints(mainPanel, MAIN_CHART);
    ASSERT_EQ(after.size(), before.size() + 1) << "a point for the change of mode";
    EXPECT_EQ(after.back().mode, STRIP_MODE_CC);
    EXPECT_EQ(after.back().volts, before.back().volts) << "the voltage read last, held";
    EXPECT_EQ(after.back().amps, before.back().amps) << "the current read last, held";
    EXPECT_GT(after.back().seconds, before.back().seconds);
    ASSERT_TRUE(app_->tick(5));
    // Five ticks make one more cycle: voltage and current add a point each, and the mode, still
    // CC, adds none.
    EXPECT_EQ(tk_test::stripChartPoints(mainPanel, MAIN_CHART).size(), after.size() + 2)
        << "no point for a mode that did not change";
}
