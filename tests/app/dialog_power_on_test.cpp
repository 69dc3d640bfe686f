// The power-on dialog with its present-settings check, and the soft-limit
// dialog.
#include "dialog_support.h"

#include <algorithm>
#include <cstdio>

using apptest::AppHarness;
using apptest::wire;
using dlgtest::commands;

namespace {

// Reads what the box holds, not the variable behind it; the two can differ, as after a Cancel. The
// -1 lets a read that stores nothing fail the comparison.
double shown(int panel, int control) {
    double value = -1;
    GetCtrlVal(panel, control, &value);
    return value;
}

// The highest value the control is set to accept, which the dialogs fit to the supply's ratings.
double upperLimit(int panel, int control) {
    double value = -1;
    GetCtrlAttribute(panel, control, ATTR_MAX_VALUE, &value);
    return value;
}

// The power-on store as the driver sends it; the unlock line carries the
// driver's access code, which the dialog never sees.
void expectPowerOnStore(const std::vector<std::string>& lines, const char* volts, const char* amps, const char* ovp) {
    // Guards the indexes 0 to 5 below. ASSERT_GE returns from the function it stands in, so this
    // helper has to stay void.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], std::string("CALIBRATE:INITIAL:VOLTAGE ") + volts + "\r");
    EXPECT_EQ(lines[1], std::string("CALIBRATE:INITIAL:CURRENT ") + amps + "\r");
    EXPECT_EQ(lines[2], std::string("CALIBRATE:INITIAL:VOLTAGE:PROTECTION ") + ovp + "\r");
    // rfind with position 0 can match only at the start of the line, so this is a prefix test and
    // the code after the quote is not compared.
    EXPECT_EQ(lines[3].rfind("CALIBRATE:UNLOCK \"", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "CALIBRATE:STORE\r");
    EXPECT_EQ(lines[5], "CALIBRATE:LOCK\r");
}

}  // namespace

class DemoPowerOn : public dlgtest::DemoDialog {};

TEST_F(DemoPowerOn, OpensWithTheBuiltInValuesEveryTimeAndSendsNothing) {
    // The first round ends with OK and the second with Cancel. The second opening must show 0, 150
    // and 100 again although the first left 5 and 6 in the variables, so the opening has to reload
    // them.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(app_->press("PowerOn"));
        ASSERT_EQ(tk_test::topPopup(), powerOnPanel);
        EXPECT_FALSE(tk_test::timersSuspended());
        EXPECT_DOUBLE_EQ(shown(powerOnPanel, PWRON_VOLT), 0.0);
        EXPECT_DOUBLE_EQ(shown(powerOnPanel, PWRON_CURR), 150.0);
        EXPECT_DOUBLE_EQ(shown(powerOnPanel, PWRON_OVP), 100.0);
        // Voltage and current stop at 100 and 150, the figures in the demonstration's model name;
        // the protection level may go higher, to 110.
        EXPECT_DOUBLE_EQ(upperLimit(powerOnPanel, PWRON_VOLT), 100.0);
        EXPECT_DOUBLE_EQ(upperLimit(powerOnPanel, PWRON_CURR), 150.0);
        EXPECT_DOUBLE_EQ(upperLimit(powerOnPanel, PWRON_OVP), 110.0);
        EXPECT_EQ(dlgtest::buttonLooks(powerOnPanel, {PWRON_OK, PWRON_CANCEL}), "BB");
        ASSERT_TRUE(tk_test::commit(powerOnPanel, PWRON_VOLT, 5.0));
        ASSERT_TRUE(tk_test::commit(powerOnPanel, PWRON_OVP, 6.0));
        ASSERT_TRUE(tk_test::commit(powerOnPanel, opening == 0 ? PWRON_OK : PWRON_CANCEL));
        EXPECT_EQ(tk_test::topPopup(), 0);
        EXPECT_DOUBLE_EQ(pwrOnVolt, 5.0) << "the edit stays in the variable";
        EXPECT_TRUE(tk_test::popups().empty());
    }
    // The main panel's reset takes the edited power-on values.
    ASSERT_TRUE(app_->press("InstrReset"));
    // The last round ended with Cancel, yet its 5 and 6 arrive here: Cancel closes the dialog but
    // does not take the edits back.
    EXPECT_DOUBLE_EQ(app_->value(MAIN_VOLT), 5.0);
    EXPECT_DOUBLE_EQ(app_->value(MAIN_OVP), 6.0);
}

TEST_F(DemoPowerOn, SoftLimitsShowTheCachedLimitsAndOnOkTheEditedOnes) {
    ASSERT_TRUE(app_->press("PrgmLimits"));
    ASSERT_EQ(tk_test::topPopup(), softLimitPanel);
    EXPECT_DOUBLE_EQ(shown(softLimitPanel, SOFT_VOLT), 0.0) << "the demonstration never sets the cached limits";
    EXPECT_DOUBLE_EQ(shown(softLimitPanel, SOFT_CURR), 0.0);
    EXPECT_DOUBLE_EQ(upperLimit(softLimitPanel, SOFT_VOLT), 100.0);
    EXPECT_DOUBLE_EQ(upperLimit(softLimitPanel, SOFT_CURR), 150.0);
    EXPECT_EQ(dlgtest::buttonLooks(softLimitPanel, {SOFT_OK, SOFT_CANCEL}), "BB");
    // Only the voltage is edited. OK still writes both boxes on the main panel, with two decimals:
    // 12.5 becomes "12.50" and the untouched current "0.00".
    ASSERT_TRUE(tk_test::commit(softLimitPanel, SOFT_VOLT, 12.5));
    ASSERT_TRUE(tk_test::commit(softLimitPanel, SOFT_OK));
    EXPECT_EQ(app_->text(MAIN_SOFT_VOLT_LIMIT), "12.50");
    EXPECT_EQ(app_->text(MAIN_SOFT_CURR_LIMIT), "0.00");

    // An edit then Cancel: kept in the variable, not shown on the main panel,
    // shown again at the next opening.
    ASSERT_TRUE(app_->press("PrgmLimits"));
    ASSERT_TRUE(tk_test::commit(softLimitPanel, SOFT_CURR, 33.0));
    ASSERT_TRUE(tk_test::commit(softLimitPanel, SOFT_CANCEL));
    EXPECT_DOUBLE_EQ(currLimit, 33.0);
    EXPECT_EQ(app_->text(MAIN_SOFT_CURR_LIMIT), "0.00");
    ASSERT_TRUE(app_->press("PrgmLimits"));
    EXPECT_DOUBLE_EQ(shown(softLimitPanel, SOFT_VOLT), 12.5);
    EXPECT_DOUBLE_EQ(shown(softLimitPanel, SOFT_CURR), 33.0);
    ASSERT_TRUE(tk_test::commit(softLimitPanel, SOFT_CANCEL));
    EXPECT_FALSE(tk_test::timersSuspended());
}

class LivePowerOn : public dlgtest::LiveDialog {};

// Follows the values all the way: read from the supply on opening, edited, stored on OK, and then
// read back from the simulator by query and by state.
TEST_F(LivePowerOn, StoresThePowerOnValuesInTheSupply) {
    ASSERT_TRUE(app_->press("PowerOn"));
    // The three queries share one status and error read, unlike the event status panel, where each
    // query has its own.
    EXPECT_EQ(sim_->log(), wire({"CALIBRATE:INITIAL:VOLTAGE?", "CALIBRATE:INITIAL:CURRENT?",
                                 "CALIBRATE:INITIAL:VOLTAGE:PROTECTION?", "*STB?", "SYSTEM:ERROR?"}));
    EXPECT_DOUBLE_EQ(shown(powerOnPanel, PWRON_VOLT), 0.0) << "the supply's stored values";
    EXPECT_DOUBLE_EQ(shown(powerOnPanel, PWRON_CURR), 150.0);
    EXPECT_DOUBLE_EQ(shown(powerOnPanel, PWRON_OVP), 110.0);
    ASSERT_TRUE(tk_test::commit(powerOnPanel, PWRON_VOLT, 12.0));
    ASSERT_TRUE(tk_test::commit(powerOnPanel, PWRON_CURR, 2.5));
    ASSERT_TRUE(tk_test::commit(powerOnPanel, PWRON_OVP, 13.2));
    // Leaves only what OK sends, so the store starts at index 0 of the filtered lines.
    sim_->clearLog();
    ASSERT_TRUE(tk_test::commit(powerOnPanel, PWRON_OK));
    EXPECT_EQ(tk_test::topPopup(), 0);
    EXPECT_FALSE(tk_test::timersSuspended());

    // The filtered list leaves out the status and error reads, so the store fills indexes 0 to 5
    // and the check of the present settings starts at 6.
    const auto lines = commands(sim_->log());
    expectPowerOnStore(lines, "12.000000", "2.500000", "13.200000");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
              wire({"SOURCE:VOLTAGE?", "SOURCE:CURRENT?", "SOURCE:VOLTAGE:PROTECTION?"}))
        << "the present settings already agree with the panel";
    // The supply answers in exponent form; +1.20000E+01 is the 12 V entered above.
    EXPECT_EQ(sim_->control("CALIBRATE:INITIAL:VOLTAGE?"), "+1.20000E+01");
    EXPECT_EQ(sim_->stateValue("power_on"), "12/2.5/13.2");
    // The store has to end locked again, or the calibration values would stay open to change.
    EXPECT_EQ(sim_->stateValue("cal_unlocked"), "0");
    EXPECT_EQ(sim_->stateValue("volts"), "0") << "the present output is left alone";
    EXPECT_EQ(app_->text(MAIN_ERROR), "No Error");
}

TEST_F(LivePowerOn, PresentSettingsOutsideTheBandAreProgrammedAgain) {
    struct Row {
        const char* supplyVolts;  // the supply's present programmed voltage
        double panelVolts;        // what the main panel holds
        bool reprogrammed;
    };
    // Around 10 V a difference of 0.4 is accepted, while 0.6 is not, either above or below. The
    // rows at 0 V show that equal zeros agree and that 5 V against 0 does not.
    const Row rows[] = {
        {"10", 10.4, false}, {"10", 10.6, true}, {"10", 9.4, true}, {"0", 0.0, false}, {"0", 5.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.supplyVolts) + " vs " + std::to_string(row.panelVolts));
        sim_->control(std::string("SOURCE:VOLTAGE ") + row.supplyVolts);
        // Written straight to the variable, not committed on the main panel, so that the supply's
        // voltage and the panel's can disagree when OK runs the check.
        voltSetting = row.panelVolts;
        ASSERT_TRUE(app_->press("PowerOn"));
        sim_->clearLog();
        ASSERT_TRUE(tk_test::commit(powerOnPanel, PWRON_OK));
        const auto log = sim_->log();
        // The lock line ends the store, so what follows it belongs to the check. The assertion
        // below must come before store + 1, which is not valid on end().
        const auto store = std::find(log.begin(), log.end(), "CALIBRATE:LOCK\r");
        ASSERT_NE(store, log.end());
        std::vector<std::string> check(store + 1, log.end());
        // The first status and error pair closes the store; the second belongs to the voltage
        // query.
        auto expected = wire({"*STB?", "SYSTEM:ERROR?", "SOURCE:VOLTAGE?", "*STB?", "SYSTEM:ERROR?"});
        const auto append = [&expected](const std::vector<std::string>& more) {
            expected.insert(expected.end(), more.begin(), more.end());
        };
        if (row.reprogrammed) {
            char line[64];
            // %f gives the six decimals that the program sends, so 10.6 is expected as
            // "SOURCE:VOLTAGE 10.600000".
            std::snprintf(line, sizeof line, "SOURCE:VOLTAGE %f", row.panelVolts);
            append(wire({line, "*STB?", "SYSTEM:ERROR?"}));
        }
        // Only the voltage varies between rows, so no setting line follows the current and
        // protection queries.
        append(wire(
            {"SOURCE:CURRENT?", "*STB?", "SYSTEM:ERROR?", "SOURCE:VOLTAGE:PROTECTION?", "*STB?", "SYSTEM:ERROR?"}));
        EXPECT_EQ(check, expected);
        EXPECT_DOUBLE_EQ(voltSetting, row.panelVolts) << "the check changes no panel value";
        const double supplyNow = std::stod(sim_->stateValue("volts"));
        // For 10 against 10.6 the supply ends at 10.6; for 10 against 10.4 it stays at 10.
        EXPECT_DOUBLE_EQ(supplyNow, row.reprogrammed ? row.panelVolts : std::stod(row.supplyVolts));
    }
}

// Current and protection both start outside the band, but only the current query fails. Without a
// reply there is nothing to compare, so the current is left at 150, while the protection after it
// is still checked and set to 50.
TEST_F(LivePowerOn, AFailingQuerySkipsOnlyItsOwnRow) {
    currSetting = 5.0;  // far from the supply's 150 A
    ovpSetting = 50.0;  // far from the supply's 110 V
    ASSERT_TRUE(app_->press("PowerOn"));
    sim_->fault("SILENT MATCH SOURCE:CURRENT?");  // times out after the session's short timeout
    sim_->clearLog();
    ASSERT_TRUE(tk_test::commit(powerOnPanel, PWRON_OK));
    const auto lines = commands(sim_->log());
    // Six lines of the store, three queries and one new protection setting. An eleventh line would
    // mean that the current had been programmed without a reading.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
              wire({"SOURCE:VOLTAGE?", "SOURCE:CURRENT?", "SOURCE:VOLTAGE:PROTECTION?",
                    "SOURCE:VOLTAGE:PROTECTION 50.000000"}));
    EXPECT_EQ(sim_->stateValue("amps"), "150");
    EXPECT_EQ(sim_->stateValue("ovp"), "50");
    EXPECT_FALSE(tk_test::timersSuspended());
}

// Comparisons with NaN are false, so a check that asks whether the difference is too large would
// accept this reply. The check must instead ask whether the value lies inside the band and program
// it again when that is not true.
TEST_F(LivePowerOn, AnAnswerThatCannotBeComparedCountsAsOutsideTheBand) {
    voltSetting = 10.0;
    ASSERT_TRUE(app_->press("PowerOn"));
    sim_->cannedReply("SOURCE:VOLTAGE?", "nan");
    sim_->clearLog();
    ASSERT_TRUE(tk_test::commit(powerOnPanel, PWRON_OK));
    const auto lines = commands(sim_->log());
    // Six store lines, three queries and the one voltage setting, which is sent before the current
    // is queried.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
              wire({"SOURCE:VOLTAGE?", "SOURCE:VOLTAGE 10.000000", "SOURCE:CURRENT?", "SOURCE:VOLTAGE:PROTECTION?"}));
}

TEST_F(LivePowerOn, SoftLimitsAreProgrammedReadBackAndShown) {
    ASSERT_TRUE(app_->press("PrgmLimits"));
    EXPECT_TRUE(sim_->log().empty()) << "the dialog shows the cached limits";
    EXPECT_DOUBLE_EQ(shown(softLimitPanel, SOFT_VOLT), 100.0);
    EXPECT_DOUBLE_EQ(shown(softLimitPanel, SOFT_CURR), 150.0);
    ASSERT_TRUE(tk_test::commit(softLimitPanel, SOFT_VOLT, 50.0));
    ASSERT_TRUE(tk_test::commit(softLimitPanel, SOFT_CURR, 20.0));
    // Edits stay in the program until OK; typing a limit sends nothing.
    EXPECT_TRUE(sim_->log().empty());
    ASSERT_TRUE(tk_test::commit(softLimitPanel, SOFT_OK));
    // Both limits are sent before either is read back, with one status and error read after each
    // pair.
    EXPECT_EQ(sim_->log(),
              wire({"SOURCE:VOLTAGE:LIMIT 50.000000", "SOURCE:CURRENT:LIMIT 20.000000", "*STB?", "SYSTEM:ERROR?",
                    "SOURCE:VOLTAGE:LIMIT?", "SOURCE:CURRENT:LIMIT?", "*STB?", "SYSTEM:ERROR?"}));
    EXPECT_EQ(sim_->stateValue("volt_limit"), "50");
    EXPECT_EQ(sim_->stateValue("amp_limit"), "20");
    EXPECT_EQ(app_->text(MAIN_SOFT_VOLT_LIMIT), "50.00");
    EXPECT_EQ(app_->text(MAIN_SOFT_CURR_LIMIT), "20.00");
}

// The canned reply makes the supply hold 42.5 although 50 was sent, so the two sources can be told
// apart: the variable and the main panel must both follow the reply. The current was not edited
// and reads back as 150.
TEST_F(LivePowerOn, SoftLimitsShowWhatTheSupplyHoldsNotWhatWasSent) {
    sim_->cannedReply("SOURCE:VOLTAGE:LIMIT?", "+4.25000E+01");
    ASSERT_TRUE(app_->press("PrgmLimits"));
    ASSERT_TRUE(tk_test::commit(softLimitPanel, SOFT_VOLT, 50.0));
    ASSERT_TRUE(tk_test::commit(softLimitPanel, SOFT_OK));
    EXPECT_DOUBLE_EQ(voltLimit, 42.5);
    EXPECT_EQ(app_->text(MAIN_SOFT_VOLT_LIMIT), "42.50");
    EXPECT_EQ(app_->text(MAIN_SOFT_CURR_LIMIT), "150.00");
}
