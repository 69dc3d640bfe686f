// The main panel's direct controls, reset, and the status and error display
// that follows every command.
#include "app_harness.h"

#include <gtest/gtest.h>

using apptest::AppHarness;
using apptest::wire;

namespace {

// These tests run over LAN alone; the fixture supplies the running program as app_ and its
// simulator as sim_.
class LiveControls : public apptest::LiveOnLan {};

}  // namespace

// The first row compares the complete log without clearing it, so the fixture must hand over an
// empty one.
TEST_F(LiveControls, EachEntrySendsItsCommandThenReadsStatusAndError) {
    struct Row {
        int control;
        double value;
        std::vector<std::string> lines;
        std::string stateKey, stateValue;
    };
    // Voltages and currents go out with six decimals, the output state and averaging count as
    // integers. Averaging is one entry but two commands, each with its own status and error query,
    // hence six lines. An empty stateKey skips the look into the simulator's state.
    const Row rows[] = {
        {MAIN_VOLT, 12.5, wire({"SOURCE:VOLTAGE 12.500000", "*STB?", "SYSTEM:ERROR?"}), "volts", "12.5"},
        {MAIN_CURR, 2.25, wire({"SOURCE:CURRENT 2.250000", "*STB?", "SYSTEM:ERROR?"}), "amps", "2.25"},
        {MAIN_OVP, 20.0, wire({"SOURCE:VOLTAGE:PROTECTION 20.000000", "*STB?", "SYSTEM:ERROR?"}), "ovp", "20"},
        {MAIN_OUTPUT, 1, wire({"OUTPUT:STATE 1", "*STB?", "SYSTEM:ERROR?"}), "output", "1"},
        {MAIN_AVERAGE, 4,
         wire({"MEASURE:VOLTAGE:AVERAGE 4", "*STB?", "SYSTEM:ERROR?", "MEASURE:CURRENT:AVERAGE 4", "*STB?",
               "SYSTEM:ERROR?"}),
         "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        ASSERT_TRUE(app_->commit(row.control, row.value));
        EXPECT_EQ(sim_->log(), row.lines);
        EXPECT_FALSE(tk_test::timersSuspended()) << "the timer gate reopens";
        EXPECT_EQ(app_->text(MAIN_ERROR), "No Error");
        EXPECT_EQ(app_->text(MAIN_STATUS_BYTE), "00");
        if (!row.stateKey.empty()) {
            EXPECT_EQ(sim_->stateValue(row.stateKey), row.stateValue);
        }
        // The log accumulates, so without this the next row would also see the lines of this one.
        sim_->clearLog();
    }
    // Checked after the loop, so a later command that disturbed an earlier setting would show
    // here.
    EXPECT_DOUBLE_EQ(voltSetting, 12.5);
    EXPECT_DOUBLE_EQ(currSetting, 2.25);
    EXPECT_DOUBLE_EQ(ovpSetting, 20.0);
    EXPECT_EQ(outputState, 1);
    EXPECT_EQ(averageCount, 4);
}

// The limit of 10 is set in the simulator directly, behind the program's back, so the program
// sends 20 and the supply refuses it. The number of the error queue entry goes to errorCode and
// its quoted text to the box.
TEST_F(LiveControls, ErrorBoxShowsWhatTheSupplyRejected) {
    sim_->control("SOURCE:VOLTAGE:LIMIT 10");
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 20.0));
    EXPECT_EQ(errorCode, -222);
    EXPECT_EQ(app_->text(MAIN_ERROR), "\"Data out of range\"");
    // One entry per call: the next command shows the queue empty again.
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 5.0));
    EXPECT_EQ(errorCode, 0);
    EXPECT_EQ(app_->text(MAIN_ERROR), "No Error");
}

TEST_F(LiveControls, FailedStatusOrErrorQueryShowsABlank) {
    struct Row {
        const char* query;
        int box;
    };
    // Silencing one query at a time leaves the command itself and the other query working. The
    // failed one must leave a single space in its box, and the box must fill again once the fault
    // is lifted.
    for (const Row& row : {Row{"*STB?", MAIN_STATUS_BYTE}, Row{"SYSTEM:ERROR?", MAIN_ERROR}}) {
        SCOPED_TRACE(row.query);
        sim_->fault(std::string("SILENT MATCH ") + row.query);
        ASSERT_TRUE(app_->commit(MAIN_VOLT, 1.0));
        EXPECT_EQ(app_->text(row.box), " ");
        sim_->fault("NONE");
        ASSERT_TRUE(app_->commit(MAIN_VOLT, 2.0));
        EXPECT_NE(app_->text(row.box), " ");
    }
}

TEST_F(LiveControls, WithReadingsOffOnlyTheErrorBoxIsRefreshed) {
    ASSERT_TRUE(app_->setMeasurements(false));
    // A refresh would never write this marker text, so finding it afterwards proves that the
    // status box was left alone, as the missing *STB? in the log also shows.
    ResetTextBox(mainPanel, MAIN_STATUS_BYTE, "as before");
    sim_->control("SOURCE:VOLTAGE:LIMIT 10");
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 20.0));
    EXPECT_EQ(sim_->log(), wire({"SOURCE:VOLTAGE 20.000000", "SYSTEM:ERROR?"}));
    EXPECT_EQ(app_->text(MAIN_STATUS_BYTE), "as before");
    EXPECT_EQ(app_->text(MAIN_ERROR), "\"Data out of range\"");
}

TEST_F(LiveControls, ResetSendsResetAndClearThenReadsTheSettingsBack) {
    // All three values differ from the reset state of 0 V, 150 A and 110 V, so the entries can
    // match it below only if they were really updated.
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 12.5));
    ASSERT_TRUE(app_->commit(MAIN_CURR, 3.0));
    ASSERT_TRUE(app_->commit(MAIN_OVP, 50.0));
    for (int button : {MAIN_ABORT_TRIGGER, MAIN_RAMP_TRIGGER, MAIN_VOLT_CURR_TRIGGER})
        setButtonArmed(mainPanel, button, button == MAIN_ABORT_TRIGGER ? VAL_RED : VAL_GREEN);
    // Set by hand, without arming a trigger through the program, to see whether reset touches the
    // flag.
    voltTrigArmed = 1;
    sim_->clearLog();

    ASSERT_TRUE(app_->press("InstrReset"));
    // Five steps of three lines each: reset, clear and three setting queries, each followed by the
    // status and error queries. The settings are asked for after *RST, so the panel shows the
    // state the reset produced.
    EXPECT_EQ(sim_->log(), wire({"*RST", "*STB?", "SYSTEM:ERROR?", "*CLS", "*STB?", "SYSTEM:ERROR?", "SOURCE:VOLTAGE?",
                                 "*STB?", "SYSTEM:ERROR?", "SOURCE:CURRENT?", "*STB?", "SYSTEM:ERROR?",
                                 "SOURCE:VOLTAGE:PROTECTION?", "*STB?", "SYSTEM:ERROR?"}));
    EXPECT_FALSE(tk_test::timersSuspended());
    EXPECT_DOUBLE_EQ(app_->value(MAIN_VOLT), 0.0);
    EXPECT_DOUBLE_EQ(app_->value(MAIN_CURR), 150.0);
    EXPECT_DOUBLE_EQ(app_->value(MAIN_OVP), 110.0);
    for (int button : {MAIN_ABORT_TRIGGER, MAIN_RAMP_TRIGGER, MAIN_VOLT_CURR_TRIGGER}) {
        EXPECT_EQ(app_->attribute(button, ATTR_CMD_BUTTON_COLOR), VAL_BLUE) << button;
        EXPECT_EQ(app_->attribute(button, ATTR_LABEL_COLOR), VAL_WHITE) << button;
    }
    EXPECT_EQ(voltTrigArmed, 1) << "reset leaves the trigger flags alone";
}

TEST_F(LiveControls, ResetShowsZeroForASettingThatCannotBeRead) {
    // Starting from 3.0 separates the three possible outcomes: 3.0 would be the old setting, 150.0
    // the supply's reset value, and 0.0 is what a failed read gives.
    ASSERT_TRUE(app_->commit(MAIN_CURR, 3.0));
    sim_->fault("SILENT MATCH SOURCE:CURRENT?");
    ASSERT_TRUE(app_->press("InstrReset"));
    EXPECT_DOUBLE_EQ(currSetting, 0.0);
    EXPECT_DOUBLE_EQ(app_->value(MAIN_CURR), 0.0);
    // The protection query comes after the silenced one and still succeeds, so one failed setting
    // does not stop the rest of the read-back.
    EXPECT_DOUBLE_EQ(app_->value(MAIN_OVP), 110.0);
}

TEST(DemoControls, EntriesOnlyChangeTheProgramsOwnSettings) {
    auto app = AppHarness::demo();
    ASSERT_TRUE(app.commit(MAIN_VOLT, 12.5));
    ASSERT_TRUE(app.commit(MAIN_CURR, 3.0));
    ASSERT_TRUE(app.commit(MAIN_OVP, 50.0));
    ASSERT_TRUE(app.commit(MAIN_OUTPUT, 0));
    ASSERT_TRUE(app.commit(MAIN_AVERAGE, 8));
    EXPECT_DOUBLE_EQ(ovpSetting, 50.0);
    EXPECT_EQ(outputState, 0);
    EXPECT_EQ(averageCount, 8);
    EXPECT_FALSE(tk_test::timersSuspended());
    EXPECT_EQ(app.text(MAIN_ERROR), "0, No Error") << "no error query without a supply";
    // One tick fills both reading boxes here. They follow the voltage and current settings, even
    // though the output state was set to 0 above.
    ASSERT_TRUE(app.tick());
    EXPECT_EQ(app.text(MAIN_MEAS_VOLT), "12.50");
    EXPECT_EQ(app.text(MAIN_MEAS_CURR), "3.00");
}

TEST(DemoControls, ResetRestoresThePowerOnValues) {
    auto app = AppHarness::demo();
    ASSERT_TRUE(app.commit(MAIN_VOLT, 12.5));
    // Armed once, before the loop: the first pass shows that reset returns the button to blue and
    // white, the second that another reset keeps it so.
    setButtonArmed(mainPanel, MAIN_RAMP_TRIGGER, VAL_GREEN);
    struct Row {
        double volt, curr, ovp;
    };
    // The power-on values are written straight into the program's variables. Going from 12.5 to
    // 0.0 and then to 5.0 shows that reset takes whatever they hold at that moment, rather than
    // fixed zeros.
    for (const Row& row : {Row{0.0, 0.0, 0.0}, Row{5.0, 2.0, 6.0}}) {
        pwrOnVolt = row.volt;
        pwrOnCurr = row.curr;
        pwrOnOvp = row.ovp;
        ASSERT_TRUE(app.press("InstrReset"));
        EXPECT_DOUBLE_EQ(app.value(MAIN_VOLT), row.volt);
        EXPECT_DOUBLE_EQ(app.value(MAIN_CURR), row.curr);
        EXPECT_DOUBLE_EQ(app.value(MAIN_OVP), row.ovp);
        EXPECT_DOUBLE_EQ(voltSetting, row.volt);
        EXPECT_EQ(app.attribute(MAIN_RAMP_TRIGGER, ATTR_CMD_BUTTON_COLOR), VAL_BLUE);
        EXPECT_EQ(app.attribute(MAIN_RAMP_TRIGGER, ATTR_LABEL_COLOR), VAL_WHITE);
    }
}
