// The main panel's timer against qrv-sim: one exchange per tick in a
// five-step cycle, the setting refresh and its tolerance band, the lamps,
// failed queries, and switching the readings off and on.
#include "app_harness.h"

#include <gtest/gtest.h>

#include <cmath>

using apptest::AppHarness;
using apptest::wire;

namespace {

// Steps the main panel's timer by hand against a simulated supply, then checks the queries sent
// and what the panel shows. The tests read the program's own globals, such as readingStep and
// voltSetting, so the place in the cycle carries over from one action to the next within a test.
// tickTo stops just before the wanted step; one more tick then sends that step's query. Canned
// replies, silenced queries and load changes in the simulator produce the unusual cases.
class ReadingTimer : public apptest::LiveOnLan {
protected:
    // Ticks until the cycle is at `step` (0 to 4), sending what it sends.
    void tickTo(int step) {
        while (readingStep != step) ASSERT_TRUE(app_->tick());
    }
};

}  // namespace

TEST_F(ReadingTimer, EachTickSendsExactlyOneQueryOfTheCycle) {
    const char* cycle[] = {"MEASURE:VOLTAGE?", "MEASURE:CURRENT?", "SOURCE:VOLTAGE?", "SOURCE:CURRENT?",
                           "STATUS:PROTECTION:CONDITION?"};
    // The second round proves that the cycle wraps from step 4 back to 0 and repeats in the same
    // order.
    for (int round = 0; round < 2; ++round)
        for (int step = 0; step < 5; ++step) {
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
            EXPECT_EQ(readingStep, step);
            ASSERT_TRUE(app_->tick());
            EXPECT_EQ(sim_->log(), wire({cycle[step]}));
            sim_->clearLog();
        }
}

TEST_F(ReadingTimer, SettingRefreshKeepsValuesWithinTheBandAndTakesOthers) {
    struct Row {
        const char* reply;
        int control;
        double shown;
        double expected;  // NaN: the setting becomes NaN
    };
    const double kNaN = std::nan("");
    // The band is 5 % either side of the reply, not of the shown value. For current, 145.0 gives
    // 137.75 to 152.25, which holds 150.0, while 2.0 gives 1.9 to 2.1 and so replaces it.
    const Row rows[] = {
        {"10.4", MAIN_VOLT, 10.0, 10.0},  // band 9.88 to 10.92
        {"10.6", MAIN_VOLT, 10.0, 10.6},  // 10.0 lies below 10.07
        {"9.6", MAIN_VOLT, 10.0, 10.0},   // band 9.12 to 10.08
        {"0.0", MAIN_VOLT, 10.0, 0.0},    // the band of 0 holds only 0
        {"-1.0", MAIN_VOLT, 10.0, -1.0},  // a negative read-back has no band
        {"nan", MAIN_VOLT, 10.0, kNaN},   // cannot be compared
        {"145.0", MAIN_CURR, 150.0, 150.0}, {"2.0", MAIN_CURR, 150.0, 2.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        const bool volt = row.control == MAIN_VOLT;
        // Each row starts from a known setting, because the row before may have left NaN or a
        // negative one.
        ASSERT_TRUE(app_->commit(row.control, row.shown));
        sim_->cannedReply(volt ? "SOURCE:VOLTAGE?" : "SOURCE:CURRENT?", row.reply);
        tickTo(volt ? 2 : 3);
        ASSERT_TRUE(app_->tick());
        const double setting = volt ? voltSetting : currSetting;
        // NaN equals nothing, itself included, so a plain comparison would fail even on the right
        // result.
        if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(setting));
        } else {
            EXPECT_DOUBLE_EQ(setting, row.expected);
            // The entry cannot show a negative value; its lower limit is 0.
            EXPECT_DOUBLE_EQ(app_->value(row.control), std::max(row.expected, 0.0));
        }
        // Left in place, the last voltage reply would go on answering during the current rows.
        sim_->control("SIM:REPLY:CLEAR");
    }
}

TEST_F(ReadingTimer, LampsFollowTheRegulationMode) {
    struct Row {
        double loadOhms, volts, amps;
        int cv, cc;
    };
    // 12.5 V into 10 ohm needs 1.25 A, below the 5 A limit, so the voltage is held; into 1 ohm it
    // needs 12.5 A with 2 A allowed, so the current is. The third row repeats the first to show
    // that the lamps change back.
    const Row rows[] = {{10.0, 12.5, 5.0, 1, 0}, {1.0, 12.5, 2.0, 0, 1}, {10.0, 12.5, 5.0, 1, 0}};
    ASSERT_TRUE(app_->commit(MAIN_OUTPUT, 1));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loadOhms);
        sim_->setLoad(row.loadOhms);
        ASSERT_TRUE(app_->commit(MAIN_VOLT, row.volts));
        ASSERT_TRUE(app_->commit(MAIN_CURR, row.amps));
        tickTo(4);
        ASSERT_TRUE(app_->tick());
        EXPECT_EQ(app_->intValue(MAIN_CV_LAMP), row.cv);
        EXPECT_EQ(app_->intValue(MAIN_CC_LAMP), row.cc);
    }
}

TEST_F(ReadingTimer, FailedMeasurementShowsZeroAndTheCycleGoesOn) {
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 12.5));
    ASSERT_TRUE(app_->commit(MAIN_OUTPUT, 1));
    // One full cycle fills both boxes with real readings, so the 0.0 seen later must come from the
    // failed query.
    ASSERT_TRUE(app_->tick(5));
    ASSERT_EQ(app_->text(MAIN_MEAS_VOLT), "12.50");
    ASSERT_EQ(app_->text(MAIN_MEAS_CURR), "1.25");

    struct Row {
        const char* query;
        int box, step;
    };
    for (const Row& row : {Row{"MEASURE:VOLTAGE?", MAIN_MEAS_VOLT, 0}, Row{"MEASURE:CURRENT?", MAIN_MEAS_CURR, 1}}) {
        SCOPED_TRACE(row.query);
        tickTo(row.step);
        sim_->fault(std::string("SILENT MATCH ") + row.query);
        ASSERT_TRUE(app_->tick());
        EXPECT_EQ(app_->text(row.box), "0.0");
        sim_->fault("NONE");
        sim_->clearLog();
        // Five ticks bring the cycle round to the same query once more, which now answers and
        // refills the box.
        ASSERT_TRUE(app_->tick(5));
        EXPECT_EQ(sim_->log().size(), 5u) << "one query per tick, no stale reply in the way";
        EXPECT_NE(app_->text(row.box), "0.0");
    }
}

TEST_F(ReadingTimer, FailedSettingOrModeQueryChangesNothing) {
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 10.0));
    ASSERT_TRUE(app_->commit(MAIN_OUTPUT, 1));
    ASSERT_TRUE(app_->tick(5));
    ASSERT_EQ(app_->intValue(MAIN_CV_LAMP), 1);
    sim_->fault("SILENT MATCH SOURCE:VOLTAGE?");
    sim_->fault("SILENT MATCH STATUS:PROTECTION");
    sim_->setLoad(0.1);  // would turn the supply to constant current
    ASSERT_TRUE(app_->tick(5));
    EXPECT_DOUBLE_EQ(voltSetting, 10.0);
    EXPECT_DOUBLE_EQ(app_->value(MAIN_VOLT), 10.0);
    EXPECT_EQ(app_->intValue(MAIN_CV_LAMP), 1);
    EXPECT_EQ(app_->intValue(MAIN_CC_LAMP), 0);
    // Five ticks from step 0 end at step 0 again: a query without an answer still moves the cycle
    // on.
    EXPECT_EQ(readingStep, 0);
}

TEST_F(ReadingTimer, ReadingsOffStopTheCycleWhereItIsAndOnResumesThere) {
    ASSERT_TRUE(app_->tick(2));
    ASSERT_TRUE(app_->setMeasurements(false));
    const auto& popup = tk_test::popups().back();
    EXPECT_EQ(popup.kind, "generic");
    EXPECT_EQ(popup.title, "Measurements On/Off");
    EXPECT_EQ(popup.text, "Turning Off Measurements will disable display updates!");
    EXPECT_EQ(measurementsOn, 0);
    EXPECT_TRUE(app_->dimmed(MAIN_MEAS_VOLT));
    EXPECT_TRUE(app_->dimmed(MAIN_MEAS_CURR));
    EXPECT_FALSE(tk_test::timersSuspended());

    sim_->clearLog();
    // Seven is not a multiple of five: a cycle that still advanced would end at step 4 instead of
    // 2.
    ASSERT_TRUE(app_->tick(7));
    EXPECT_TRUE(sim_->log().empty());
    EXPECT_EQ(readingStep, 2);

    ASSERT_TRUE(app_->setMeasurements(true));
    EXPECT_EQ(measurementsOn, 1);
    EXPECT_FALSE(app_->dimmed(MAIN_MEAS_VOLT));
    EXPECT_FALSE(app_->dimmed(MAIN_MEAS_CURR));
    ASSERT_TRUE(app_->tick());
    EXPECT_EQ(sim_->log(), wire({"SOURCE:VOLTAGE?"}));
}

TEST(DemoReadings, OffFreezesTheEchoAndOnRestartsIt) {
    auto app = AppHarness::demo();
    ASSERT_TRUE(app.tick());
    ASSERT_TRUE(app.setMeasurements(false));
    ASSERT_TRUE(app.commit(MAIN_VOLT, 12.5));
    ASSERT_TRUE(app.tick(5));
    EXPECT_EQ(app.text(MAIN_MEAS_VOLT), "0.00");
    ASSERT_TRUE(app.setMeasurements(true));
    ASSERT_TRUE(app.tick());
    EXPECT_EQ(app.text(MAIN_MEAS_VOLT), "12.50");
}
