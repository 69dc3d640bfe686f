// The Sequence dialog under the real toolkit: loading a profile into the
// step table, the demonstration's refusal to run, and against qrv-sim Start,
// Pause, Stop with and without hold, an instrument error and a lost link.
#include "dialog_support.h"
#include "file_popup.h"
#include "main_panel.h"
#include "sequence_dialog.h"
#include "strip_chart_test.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

using apptest::AppHarness;

namespace {

int seqPanel() { return tk_test::topPopup(); }

std::string shown(int control) { return apptest::controlText(seqPanel(), control); }

bool dimmed(int control) {
    int d = -1;
    GetCtrlAttribute(seqPanel(), control, ATTR_DIMMED, &d);
    return d != 0;
}

int mainTimerRunning() {
    int running = -1;
    GetCtrlAttribute(mainPanel, MAIN_TIMER, ATTR_ENABLED, &running);
    return running;
}

std::string profileFile(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + "seq-" + name + ".csv";
    std::ofstream(path) << text;
    return path;
}

void openAndLoad(AppHarness& app, const std::string& path) {
    ASSERT_TRUE(app.press("Sequence"));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_FILE, path.c_str()));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_LOAD));
}

// The run goes on its own thread and clock: the dialog's timer is fired
// until its text says what the test waits for (bounded, never a sleep for
// the dialog's timer itself).
bool tickUntil(const std::string& wanted) {
    for (int i = 0; i < 500; ++i) {
        tk_test::fireTick(seqPanel(), SEQ_TIMER);
        if (shown(SEQ_PROGRESS).find(wanted) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "never showed '" << wanted << "', last: " << shown(SEQ_PROGRESS);
    return false;
}

// A LAN line as the supply recorded it: with its terminator.
bool sent(simtest::Sim& sim, const std::string& line) {
    const auto log = sim.log();
    return std::find(log.begin(), log.end(), line + "\r") != log.end();
}

// Waits (in the simulator, bounded) until `line` has reached the supply.
bool reached(simtest::Sim& sim, const std::string& line) {
    for (size_t n = 1; n < 200; ++n) {
        const auto log = sim.log(n);
        if (std::find(log.begin(), log.end(), line + "\r") != log.end()) return true;
        if (log.size() < n) return false;
    }
    return false;
}

const char* const kThreeSteps = "# a test profile\nduration,volt,curr,output\n0.05,1,0.5,on\n600,2,,\n600,3,1,\n";

}  // namespace

class DemoSequence : public dlgtest::DemoDialog {};

TEST_F(DemoSequence, LoadsAndShowsTheStepsButDoesNotRun) {
    ASSERT_NO_FATAL_FAILURE(openAndLoad(*app_, profileFile("demo", kThreeSteps)));
    const std::string table = shown(SEQ_STEPS);
    EXPECT_NE(table.find("   1      0.05 s      1.000 V"), std::string::npos) << table;
    EXPECT_NE(table.find("   3    600.00 s      3.000 V"), std::string::npos) << table;
    EXPECT_NE(shown(SEQ_PROGRESS).find("Demonstration mode"), std::string::npos);
    EXPECT_TRUE(dimmed(SEQ_START));
    EXPECT_TRUE(dimmed(SEQ_PAUSE));
    EXPECT_TRUE(dimmed(SEQ_STOP));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_CLOSE));
    EXPECT_EQ(tk_test::topPopup(), 0);
}

TEST_F(DemoSequence, ARefusedFileSaysWhereAndKeepsTheLastProfile) {
    ASSERT_NO_FATAL_FAILURE(openAndLoad(*app_, profileFile("good", kThreeSteps)));
    const std::string before = shown(SEQ_STEPS);
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_FILE, profileFile("bad", "duration,volt\n1,1\n-2,3\n").c_str()));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_LOAD));
    EXPECT_NE(shown(SEQ_PROGRESS).find("Not loaded: line 3"), std::string::npos) << shown(SEQ_PROGRESS);
    EXPECT_EQ(shown(SEQ_STEPS), before);
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_FILE, "/nonexistent/profile.csv"));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_LOAD));
    EXPECT_NE(shown(SEQ_PROGRESS).find("Not loaded"), std::string::npos);
}

class LiveSequence : public dlgtest::LiveDialog {};

TEST_F(LiveSequence, StartShowsTheRunningStepAndStopSwitchesTheOutputOff) {
    const std::string logPath = testing::TempDir() + "seq-readings.csv";
    tk_test::answerFile(logPath);
    ASSERT_TRUE(app_->press(MAIN_LOG));
    ASSERT_NO_FATAL_FAILURE(openAndLoad(*app_, profileFile("stop", kThreeSteps)));
    EXPECT_FALSE(dimmed(SEQ_START));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_START));
    // On a LAN socket the run has a connection of its own: the readings go
    // on, and the chart holds the plan (a step is two points).
    EXPECT_EQ(mainTimerRunning(), 1);
    const std::vector<StripPlanPoint> plan = tk_test::stripChartPlan(mainPanel, MAIN_CHART);
    ASSERT_EQ(plan.size(), 6u);
    EXPECT_DOUBLE_EQ(plan[0].volts, 1.0);
    EXPECT_DOUBLE_EQ(plan[2].seconds - plan[0].seconds, 0.05);
    EXPECT_DOUBLE_EQ(plan[5].volts, 3.0);
    EXPECT_DOUBLE_EQ(plan[3].amps, 0.5);
    EXPECT_TRUE(dimmed(SEQ_START));
    EXPECT_TRUE(dimmed(SEQ_LOAD));
    ASSERT_TRUE(reached(*sim_, "SOURCE:VOLTAGE 2.000000")) << shown(SEQ_PROGRESS);
    ASSERT_TRUE(tickUntil("Step 2 of 3"));
    EXPECT_NE(shown(SEQ_STEPS).find(">    2"), std::string::npos) << shown(SEQ_STEPS);
    EXPECT_NE(shown(SEQ_BAR).find('%'), std::string::npos);
    EXPECT_EQ(app_->intValue(MAIN_OUTPUT), 1);  // step 1 switched it on

    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_STOP));
    EXPECT_EQ(shown(SEQ_PROGRESS), "Stopped at step 2");
    EXPECT_EQ(sim_->stateValue("output"), "0");
    EXPECT_EQ(app_->intValue(MAIN_OUTPUT), 0);
    EXPECT_TRUE(tk_test::stripChartPlan(mainPanel, MAIN_CHART).empty());
    EXPECT_FALSE(dimmed(SEQ_START));
    EXPECT_FALSE(sent(*sim_, "SOURCE:VOLTAGE 3.000000"));

    // The readings log marks each step's start, once.
    std::ifstream log(logPath);
    std::string row, marks;
    while (std::getline(log, row))
        if (row.find(",step,") != std::string::npos) marks += row.substr(row.find(",step,") + 6, 1);
    EXPECT_EQ(marks, "12");
}

TEST_F(LiveSequence, StopWithHoldLeavesTheOutputAndSettings) {
    ASSERT_NO_FATAL_FAILURE(openAndLoad(*app_, profileFile("hold", kThreeSteps)));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_HOLD, 1));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_START));
    ASSERT_TRUE(reached(*sim_, "SOURCE:VOLTAGE 2.000000")) << shown(SEQ_PROGRESS);
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_STOP));
    EXPECT_EQ(sim_->stateValue("output"), "1");
    EXPECT_EQ(sim_->stateValue("volts"), "2");
}

TEST_F(LiveSequence, PauseHoldsTheStepAndStartGoesOnWithIt) {
    ASSERT_NO_FATAL_FAILURE(openAndLoad(*app_, profileFile("pause", kThreeSteps)));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_START));
    ASSERT_TRUE(reached(*sim_, "SOURCE:VOLTAGE 2.000000")) << shown(SEQ_PROGRESS);
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_PAUSE));
    EXPECT_EQ(shown(SEQ_PROGRESS), "Paused at step 2; Start goes on with it");
    EXPECT_EQ(sim_->stateValue("output"), "1");
    EXPECT_FALSE(dimmed(SEQ_START));
    EXPECT_FALSE(dimmed(SEQ_STOP));

    sim_->clearLog();
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_START));
    ASSERT_TRUE(reached(*sim_, "SOURCE:VOLTAGE 2.000000")) << shown(SEQ_PROGRESS);
    ASSERT_TRUE(tickUntil("Step 2 of 3"));
    EXPECT_FALSE(sent(*sim_, "SOURCE:VOLTAGE 1.000000"));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_CLOSE));
    EXPECT_EQ(sim_->stateValue("output"), "0");
}

TEST_F(LiveSequence, AnInstrumentErrorStopsTheRunWithTheQueueEntry) {
    ASSERT_NO_FATAL_FAILURE(
        openAndLoad(*app_, profileFile("error", "duration,volt,output\n0.05,3,on\n1,4,\n600,30,\n")));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_START));
    ASSERT_TRUE(reached(*sim_, "SOURCE:VOLTAGE 4.000000")) << shown(SEQ_PROGRESS);
    // The soft limit drops after the start's check: the supply refuses step 3.
    sim_->control("SOURCE:VOLTAGE:LIMIT 20");
    ASSERT_TRUE(tickUntil("instrument error"));
    EXPECT_EQ(shown(SEQ_PROGRESS).rfind("Stopped at step 3 by an instrument error: -222, \"", 0), 0u)
        << shown(SEQ_PROGRESS);
    EXPECT_EQ(sim_->stateValue("output"), "0");
    EXPECT_EQ(sim_->stateValue("volts"), "4");
    EXPECT_EQ(mainTimerRunning(), 1);
}

TEST_F(LiveSequence, ALostLinkStopsTheRunAtItsStepAndAReconnectDoesNotResumeIt) {
    // Step 1 sends nothing, so the supply can be told, once Start has made
    // its range check, to close the connection on step 2's voltage line.
    ASSERT_NO_FATAL_FAILURE(openAndLoad(*app_, profileFile("lost", "duration,volt\n0.3,\n600,2\n")));
    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_START));
    sim_->fault("DROP MATCH SOURCE:VOLTAGE");
    ASSERT_TRUE(tickUntil("link was lost"));
    EXPECT_EQ(shown(SEQ_PROGRESS).rfind("Stopped at step 2: the link was lost", 0), 0u) << shown(SEQ_PROGRESS);
    EXPECT_FALSE(dimmed(SEQ_START));
    EXPECT_TRUE(dimmed(SEQ_PAUSE));
    EXPECT_EQ(mainTimerRunning(), 1);

    ASSERT_TRUE(tk_test::commit(seqPanel(), SEQ_CLOSE));
    sim_->clearLog();
    ASSERT_TRUE(app_->reconnect());
    app_->tickCycle();
    // The reconnection reads the settings; it sets none.
    for (const std::string& line : sim_->log()) EXPECT_EQ(line.rfind("SOURCE:VOLTAGE ", 0), std::string::npos) << line;
}
