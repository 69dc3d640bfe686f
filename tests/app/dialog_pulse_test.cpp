// The pulse generator: its states, the demonstration display and the
// voltage lines it sends to the supply.
#include "dialog_support.h"

using apptest::AppHarness;
using apptest::wire;

namespace {

int mainTimerRunning() {
    int running = -1;
    GetCtrlAttribute(mainPanel, MAIN_TIMER, ATTR_ENABLED, &running);
    return running;
}

int pulseTimerRunning() {
    int running = -1;
    GetCtrlAttribute(pulsePanel, PULSE_TIMER, ATTR_ENABLED, &running);
    return running;
}

double pulseTimerInterval() {
    double interval = -1;
    GetCtrlAttribute(pulsePanel, PULSE_TIMER, ATTR_INTERVAL, &interval);
    return interval;
}

double shown(int control) {
    double value = -1;
    GetCtrlVal(pulsePanel, control, &value);
    return value;
}

bool pulseTick() { return tk_test::fireTick(pulsePanel, PULSE_TIMER); }

// Opens the dialog and enters the two levels and the period.
void openWith(AppHarness& app, double level1, double level2, double period) {
    ASSERT_TRUE(app.press("Pulse"));
    ASSERT_EQ(tk_test::topPopup(), pulsePanel);
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_LEVEL1, level1));
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_LEVEL2, level2));
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_PERIOD, period));
}

}  // namespace

class DemoPulse : public dlgtest::DemoDialog {};

TEST_F(DemoPulse, OpenStartRestartAndQuitFollowTheStateTable) {
    ASSERT_NO_FATAL_FAILURE(openWith(*app_, 1.5, 12, 0.5));
    // Open, not started: the main panel's timer runs but gets no ticks.
    EXPECT_TRUE(tk_test::timersSuspended());
    EXPECT_EQ(mainTimerRunning(), 1);
    EXPECT_FALSE(app_->tick());
    EXPECT_FALSE(pulseTick());
    EXPECT_EQ(dlgtest::buttonLooks(pulsePanel, {PULSE_START, PULSE_QUIT}), "BB");
    double max = -1;
    GetCtrlAttribute(pulsePanel, PULSE_LEVEL2, ATTR_MAX_VALUE, &max);
    EXPECT_DOUBLE_EQ(max, 100.0);

    // Pulsing: level 1 first, then alternately; the main timer is stopped.
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_START));
    EXPECT_FALSE(tk_test::timersSuspended());
    EXPECT_EQ(mainTimerRunning(), 0);
    EXPECT_FALSE(app_->tick());
    EXPECT_EQ(pulseTimerRunning(), 1);
    EXPECT_DOUBLE_EQ(pulseTimerInterval(), 0.5);
    for (const char* expected : {"1.50", "12.00", "1.50", "12.00"}) {
        ASSERT_TRUE(pulseTick());
        EXPECT_EQ(app_->text(MAIN_MEAS_VOLT), expected);
    }
    ASSERT_TRUE(pulseTick());  // level 1 again; the next would be level 2

    // A period committed while pulsing waits for the next Start; a level
    // takes effect at its next tick.
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_PERIOD, 2.0));
    EXPECT_DOUBLE_EQ(pulseTimerInterval(), 0.5);
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_LEVEL2, 7.25));
    ASSERT_TRUE(pulseTick());
    EXPECT_EQ(app_->text(MAIN_MEAS_VOLT), "7.25");
    ASSERT_TRUE(pulseTick());

    // Start again: the period is re-read and level 1 comes first.
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_START));
    EXPECT_DOUBLE_EQ(pulseTimerInterval(), 2.0);
    ASSERT_TRUE(pulseTick());
    EXPECT_EQ(app_->text(MAIN_MEAS_VOLT), "1.50");

    // Quit: back to the main panel's readings.
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_QUIT));
    EXPECT_EQ(tk_test::topPopup(), 0);
    EXPECT_FALSE(tk_test::timersSuspended());
    EXPECT_EQ(mainTimerRunning(), 1);
    EXPECT_EQ(pulseTimerRunning(), 0);
    EXPECT_FALSE(pulseTick());
    EXPECT_DOUBLE_EQ(voltSetting, 0.0) << "the pulse never touches the programmed voltage";
    ASSERT_TRUE(app_->tick());
    EXPECT_EQ(app_->text(MAIN_MEAS_VOLT), "0.00");

    // Reopening shows what was entered last.
    ASSERT_TRUE(app_->press("Pulse"));
    EXPECT_DOUBLE_EQ(shown(PULSE_LEVEL1), 1.5);
    EXPECT_DOUBLE_EQ(shown(PULSE_LEVEL2), 7.25);
    EXPECT_DOUBLE_EQ(shown(PULSE_PERIOD), 2.0);
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_QUIT));
}

TEST_F(DemoPulse, QuitWithoutStartLetsTheReadingsGoOn) {
    ASSERT_TRUE(app_->press("Pulse"));
    EXPECT_DOUBLE_EQ(shown(PULSE_LEVEL1), 0.0) << "start-up values";
    EXPECT_DOUBLE_EQ(shown(PULSE_PERIOD), 1.0);
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_QUIT));
    EXPECT_FALSE(tk_test::timersSuspended());
    EXPECT_EQ(mainTimerRunning(), 1);
    EXPECT_TRUE(app_->tick());
}

class LivePulse : public dlgtest::LiveDialog {};

TEST_F(LivePulse, AlternatesTheSupplysVoltageAndRestoresTheProgrammedOneOnQuit) {
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 10.0));
    sim_->clearLog();

    ASSERT_NO_FATAL_FAILURE(openWith(*app_, 3, 7, 0.25));
    EXPECT_TRUE(sim_->log().empty()) << "opening and entering send nothing";
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_START));
    for (const char* volts : {"3", "7", "3"}) {
        ASSERT_TRUE(pulseTick());
        EXPECT_EQ(sim_->stateValue("volts"), volts);
    }
    EXPECT_FALSE(app_->tick()) << "no reading falls between the level changes";
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_QUIT));
    // Start reads back what the supply holds, which Quit returns it to.
    EXPECT_EQ(sim_->log(), wire({"SOURCE:VOLTAGE?", "SOURCE:VOLTAGE 3.000000", "SOURCE:VOLTAGE 7.000000",
                                 "SOURCE:VOLTAGE 3.000000", "SOURCE:VOLTAGE 10.000000"}));
    EXPECT_EQ(sim_->stateValue("volts"), "10");
    EXPECT_DOUBLE_EQ(voltSetting, 10.0);
    EXPECT_TRUE(app_->tick());
}

TEST_F(LivePulse, QuitWithoutStartReturnsTheOutputToTheProgrammedVoltage) {
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 12.0));
    sim_->control("SOURCE:VOLTAGE 4");  // changed behind the panel's back
    sim_->clearLog();
    ASSERT_TRUE(app_->press("Pulse"));
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_QUIT));
    EXPECT_EQ(sim_->log(), wire({"SOURCE:VOLTAGE 12.000000"}));
    EXPECT_EQ(sim_->stateValue("volts"), "12");
    EXPECT_TRUE(app_->tick());
}
