// Triggered voltage and current, the ramp dialogs, the software triggers and
// the colours through which the main panel shows what is armed.
#include "dialog_support.h"

#include <functional>

using apptest::AppHarness;
using apptest::wire;
using dlgtest::commands;
using dlgtest::triggerButtons;

namespace {

// Presets a triggered level through the prompt, as the operator would.
bool presetVolt(AppHarness& app, const std::string& typed) {
    // The answer has to be queued before the press, because the prompt is raised and answered
    // while the callback runs.
    tk_test::answerPrompt(typed);
    return app.press("TrigVoltSetup");
}
bool presetCurr(AppHarness& app, const std::string& typed) {
    tk_test::answerPrompt(typed);
    return app.press("TrigCurrSetup");
}

// Opens a ramp dialog, enters target, time and the trigger switch, and
// presses OK (or Cancel).
struct RampEntry {
    const char* opener;  // main-panel callback
    double target, time;
    int triggered;
    // Rows that leave this out press OK; only the cancelling ones have to name it.
    bool ok = true;
};
// Returns false as soon as one step fails, and the steps after it are then not tried. The values
// are committed before the closing button, which takes the dialog down.
bool setUpRamp(AppHarness& app, const RampEntry& e) {
    if (!app.press(e.opener)) return false;
    const int panel = tk_test::topPopup();
    // Catches an opener whose callback ran but put no dialog up.
    if (panel <= 0) return false;
    return tk_test::commit(panel, RAMP_TARGET, e.target) && tk_test::commit(panel, RAMP_TIME, e.time) &&
           tk_test::commit(panel, RAMP_TRIGGERED, e.triggered) && tk_test::commit(panel, e.ok ? RAMP_OK : RAMP_CANCEL);
}

}  // namespace

class DemoTriggers : public dlgtest::DemoDialog {};

TEST_F(DemoTriggers, ButtonColoursFollowTheStateTable) {
    // 13 abort, 14 ramp trigger, 15 trigger; B idle, R and G armed.
    struct Step {
        const char* event;
        std::function<bool(AppHarness&)> act;
        const char* looks;
    };
    // The rows run in order on one program, so each starts from the state the row before it left.
    // Firing the trigger from RGG, for instance, gives BGB: the abort button goes idle although
    // the ramp trigger is still green.
    const Step steps[] = {
        {"start-up", [](AppHarness&) { return true; }, "BBB"},
        {"triggered voltage", [](AppHarness& a) { return presetVolt(a, "5"); }, "RBG"},
        {"ramp at once",
         [](AppHarness& a) {
             // With the switch at 0 nothing is armed, so the colours stay as the triggered voltage
             // left them.
             return setUpRamp(a, {"RampVoltSetup", 3, 1, 0});
         },
         "RBG"},
        {"triggered voltage ramp",
         [](AppHarness& a) {
             return setUpRamp(a, {"RampVoltSetup", 8, 1, 1});
         },
         "RGG"},
        {"fire trigger", [](AppHarness& a) { return a.press("TrigVoltCurr"); }, "BGB"},
        {"fire ramp trigger", [](AppHarness& a) { return a.press("RampTrig"); }, "BBB"},
        {"triggered current ramp",
         [](AppHarness& a) {
             return setUpRamp(a, {"RampCurrSetup", 4, 1, 1});
         },
         "RGB"},
        {"triggered current", [](AppHarness& a) { return presetCurr(a, "2"); }, "RGG"},
        {"abort", [](AppHarness& a) { return a.press("AbortTrigger"); }, "BBB"},
        {"triggered ramp again",
         [](AppHarness& a) {
             // Brings back a pending ramp after the abort, so that the next row can fire the
             // trigger while the ramp still waits.
             return setUpRamp(a, {"RampCurrSetup", 4, 1, 1});
         },
         "RGB"},
        {"fire trigger, ramp still pending", [](AppHarness& a) { return a.press("TrigVoltCurr"); }, "BGB"},
        {"triggered voltage again", [](AppHarness& a) { return presetVolt(a, "6"); }, "RGG"},
        {"instrument reset", [](AppHarness& a) { return a.press("InstrReset"); }, "BBB"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.event);
        ASSERT_TRUE(step.act(*app_));
        EXPECT_EQ(triggerButtons(), step.looks);
        // No step may leave the timers suspended or a dialog open, since the next row presses
        // main-panel buttons.
        EXPECT_FALSE(tk_test::timersSuspended());
        EXPECT_EQ(tk_test::topPopup(), 0);
    }
}

TEST_F(DemoTriggers, FiringAppliesTheArmedLevelsToTheProgramsSettings) {
    // Nothing armed: only the colours change.
    ASSERT_TRUE(app_->press("TrigVoltCurr"));
    EXPECT_DOUBLE_EQ(voltSetting, 0.0);
    EXPECT_DOUBLE_EQ(currSetting, 150.0);

    // The leading blank and the unit are passed over, so this presets 12.5.
    ASSERT_TRUE(presetVolt(*app_, " 12.5 V"));
    EXPECT_DOUBLE_EQ(trigVolt, 12.5);
    EXPECT_DOUBLE_EQ(voltSetting, 0.0) << "a preset changes nothing before the trigger";
    ASSERT_TRUE(app_->press("TrigVoltCurr"));
    EXPECT_DOUBLE_EQ(voltSetting, 12.5);
    EXPECT_DOUBLE_EQ(currSetting, 150.0) << "no current was armed";

    ASSERT_TRUE(presetCurr(*app_, "3"));
    // Text that starts with no number presets 0, not the old level. The firing below therefore
    // takes the voltage from 12.5 down to 0 while the current goes to 3.
    ASSERT_TRUE(presetVolt(*app_, "not a number"));
    EXPECT_DOUBLE_EQ(trigVolt, 0.0);
    ASSERT_TRUE(app_->press("AbortTrigger"));
    ASSERT_TRUE(app_->press("TrigVoltCurr"));
    EXPECT_DOUBLE_EQ(voltSetting, 0.0) << "abort keeps the armed flags";
    EXPECT_DOUBLE_EQ(currSetting, 3.0);
    // The reading is compared after a tick, because the main panel's timer refreshes it.
    ASSERT_TRUE(app_->tick());
    EXPECT_EQ(app_->text(MAIN_MEAS_CURR), "3.00") << "the readings echo the fired levels";
}

TEST_F(DemoTriggers, RampsApplyAtOnceOrOnTheRampTrigger) {
    ASSERT_TRUE(setUpRamp(*app_, {"RampVoltSetup", 20, 2, 0}));
    EXPECT_DOUBLE_EQ(voltSetting, 20.0) << "a ramp at once reaches its target at once";

    ASSERT_TRUE(setUpRamp(*app_, {"RampVoltSetup", 30, 2, 1}));
    // Cancel closes the dialog but undoes nothing: the target of 40 and the switch at 1 were
    // stored when they were committed, and the ramp trigger finds them there.
    ASSERT_TRUE(setUpRamp(*app_, {"RampCurrSetup", 40, 2, 1, /*ok=*/false}));
    // Neither waiting ramp has moved a setting: 20 comes from the ramp at once and 150 is the
    // start-up current.
    EXPECT_DOUBLE_EQ(voltSetting, 20.0);
    EXPECT_DOUBLE_EQ(currSetting, 150.0);
    ASSERT_TRUE(app_->press("RampTrig"));
    EXPECT_DOUBLE_EQ(voltSetting, 30.0);
    EXPECT_DOUBLE_EQ(currSetting, 40.0) << "the switch left on applies even in a cancelled dialog";
}

TEST_F(DemoTriggers, RampDialogsOpenResetWhateverWasEnteredBefore) {
    // The pointers lead to the program's own variables, so each check reads the value as it stands
    // at that moment.
    struct Dialog {
        const char* opener;
        const double* target;
        const double* time;
        const int* triggered;
        double ratedMax;
    };
    const Dialog dialogs[] = {
        {"RampVoltSetup", &rampVolt, &rampVoltTime, &voltRampTrig, 100.0},
        {"RampCurrSetup", &rampCurr, &rampCurrTime, &currRampTrig, 150.0},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.opener);
        // The entries 7, 3 and 1 all differ from the opening values 0, 1 and 0, so a reset can be
        // told from values that were left alone.
        ASSERT_TRUE(setUpRamp(*app_, {d.opener, 7, 3, 1, /*ok=*/false}));
        EXPECT_DOUBLE_EQ(*d.target, 7.0) << "values are kept as they are committed";
        EXPECT_EQ(*d.triggered, 1);

        ASSERT_TRUE(app_->press(d.opener));
        const int panel = tk_test::topPopup();
        ASSERT_GT(panel, 0);
        EXPECT_TRUE(tk_test::isPanelVisible(panel));
        EXPECT_FALSE(tk_test::timersSuspended()) << "the main panel keeps reading while the dialog is open";
        EXPECT_TRUE(app_->tick());
        EXPECT_FALSE(app_->press("RampTrig")) << "the dialog is modal";

        // The reset is checked twice, here in the program's variables and below in the controls,
        // since either could be stale without the other.
        EXPECT_DOUBLE_EQ(*d.target, 0.0);
        EXPECT_DOUBLE_EQ(*d.time, 1.0);
        EXPECT_EQ(*d.triggered, 0);
        // None of the checks below expects -1, so a read that stores nothing shows up as a
        // mismatch.
        double target = -1, time = -1, max = -1;
        int triggered = -1, onColour = -1, arrows = -1;
        GetCtrlVal(panel, RAMP_TARGET, &target);
        GetCtrlVal(panel, RAMP_TIME, &time);
        GetCtrlVal(panel, RAMP_TRIGGERED, &triggered);
        GetCtrlAttribute(panel, RAMP_TARGET, ATTR_MAX_VALUE, &max);
        GetCtrlAttribute(panel, RAMP_TRIGGERED, ATTR_SWITCH_ON_COLOR, &onColour);
        GetCtrlAttribute(panel, RAMP_TIME, ATTR_SHOW_INCDEC_ARROWS, &arrows);
        EXPECT_DOUBLE_EQ(target, 0.0);
        EXPECT_DOUBLE_EQ(time, 1.0);
        EXPECT_EQ(triggered, 0);
        EXPECT_DOUBLE_EQ(max, d.ratedMax);
        EXPECT_EQ(onColour, VAL_RED);
        EXPECT_EQ(arrows, 0);
        EXPECT_EQ(dlgtest::buttonLooks(panel, {RAMP_OK, RAMP_CANCEL}), "BB");
        // The dialog has to close before the next row, whose opener would be refused while a modal
        // dialog is up.
        ASSERT_TRUE(tk_test::commit(panel, RAMP_CANCEL));
        EXPECT_EQ(tk_test::topPopup(), 0);
    }
}

TEST_F(DemoTriggers, PromptsAskWithTheirOwnTitleAndText) {
    ASSERT_TRUE(presetVolt(*app_, "1"));
    ASSERT_TRUE(presetCurr(*app_, "1"));
    const auto& popups = tk_test::popups();
    // A count of exactly two also shows that no further popup was recorded beside the prompts.
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].kind, "prompt");
    EXPECT_EQ(popups[0].title, "Triggered Voltage");
    EXPECT_EQ(popups[0].text, "Enter Voltage");
    EXPECT_EQ(popups[1].title, "Triggered Current");
    EXPECT_EQ(popups[1].text, "Enter Current");
}

class LiveTriggers : public dlgtest::LiveDialog {};

// The type sent is 1 for an armed voltage, 2 for an armed current and 3 for both, but also 3 when
// neither is armed. The log is cleared between the stages so that each comparison sees only its
// own lines.
TEST_F(LiveTriggers, TriggerTypeFollowsTheArmedFlagsWhichFiringNeverClears) {
    ASSERT_TRUE(app_->press("TrigVoltCurr"));
    EXPECT_EQ(commands(sim_->log()), wire({"TRIGGER:TYPE 3"})) << "nothing armed fires both";
    sim_->clearLog();

    ASSERT_TRUE(presetVolt(*app_, "5"));
    ASSERT_TRUE(app_->press("TrigVoltCurr"));
    // This one comparison uses the full log, to show that a status-byte read and an error-queue
    // read follow each command.
    EXPECT_EQ(sim_->log(), wire({"SOURCE:VOLTAGE:TRIGGERED 5.000000", "*STB?", "SYSTEM:ERROR?", "TRIGGER:TYPE 1",
                                 "*STB?", "SYSTEM:ERROR?"}));
    EXPECT_EQ(sim_->stateValue("volts"), "5");
    sim_->clearLog();

    ASSERT_TRUE(app_->press("AbortTrigger"));
    ASSERT_TRUE(app_->press("TrigVoltCurr"));
    EXPECT_EQ(commands(sim_->log()), wire({"TRIGGER:ABORT", "TRIGGER:TYPE 1"})) << "abort keeps the flags";
    sim_->clearLog();

    // The voltage flag is still set from the first preset, so arming the current as well changes
    // the type from 1 to 3.
    ASSERT_TRUE(presetCurr(*app_, "2.5"));
    ASSERT_TRUE(app_->press("TrigVoltCurr"));
    EXPECT_EQ(commands(sim_->log()), wire({"SOURCE:CURRENT:TRIGGERED 2.500000", "TRIGGER:TYPE 3"}));
    EXPECT_EQ(sim_->stateValue("amps"), "2.5");
    EXPECT_EQ(triggerButtons(), "BBB");
}

// Needs a newly started program: a voltage armed earlier would stay armed and make the type 3.
TEST_F(LiveTriggers, OnlyTheCurrentArmedSendsTypeTwo) {
    ASSERT_TRUE(presetCurr(*app_, "4"));
    ASSERT_TRUE(app_->press("TrigVoltCurr"));
    EXPECT_EQ(commands(sim_->log()), wire({"SOURCE:CURRENT:TRIGGERED 4.000000", "TRIGGER:TYPE 2"}));
    EXPECT_EQ(sim_->stateValue("amps"), "4");
}

TEST_F(LiveTriggers, APromptTakesTheNumberItsTextStartsWithElseZero) {
    const struct {
        const char* typed;
        const char* line;
    } rows[] = {{" 7.5 V", "SOURCE:VOLTAGE:TRIGGERED 7.500000"}, {"V 7", "SOURCE:VOLTAGE:TRIGGERED 0.000000"}};
    // In the second row the text starts with a letter, so 0 is sent and the 7 behind it is not
    // searched for.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        sim_->clearLog();
        ASSERT_TRUE(presetVolt(*app_, row.typed));
        EXPECT_EQ(commands(sim_->log()), wire({row.line}));
    }
}

TEST_F(LiveTriggers, ALevelTheSupplyRejectsIsNotArmed) {
    // The rated voltage is 100 V.
    ASSERT_TRUE(presetVolt(*app_, "500"));
    // The program does not hold the level back: the line goes out, and the refusal is learned from
    // the error queue read after it.
    EXPECT_EQ(commands(sim_->log()), wire({"SOURCE:VOLTAGE:TRIGGERED 500.000000"}));
    EXPECT_NE(errorCode, 0);
    EXPECT_EQ(voltTrigArmed, 0);
    EXPECT_EQ(triggerButtons(), "BBB");

    // A level within the rating then clears the error code and arms as usual, so one refusal does
    // not block the next preset.
    ASSERT_TRUE(presetVolt(*app_, "50"));
    EXPECT_EQ(errorCode, 0);
    EXPECT_EQ(voltTrigArmed, 1);
    EXPECT_EQ(triggerButtons(), "RBG");
}

TEST_F(LiveTriggers, ACancelledPromptSendsNothingAndArmsNothing) {
    struct Row {
        const char* opener;
        const double* level;
        const int* armed;
    };
    const Row rows[] = {{"TrigVoltSetup", &trigVolt, &voltTrigArmed}, {"TrigCurrSetup", &trigCurr, &currTrigArmed}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opener);
        // From idle buttons, and again with a ramp shown as armed.
        for (const bool rampArmed : {false, true}) {
            // The second round starts from RGB instead of BBB, so a cancelled prompt that
            // repainted the buttons as idle would be noticed.
            if (rampArmed) {
                ASSERT_TRUE(setUpRamp(*app_, {"RampVoltSetup", 5.0, 1.0, 1}));
            }
            const std::string colours = triggerButtons();
            const double level = *row.level;
            const int armed = *row.armed;
            // Cleared only after the ramp has been set up, as that sends lines of its own.
            sim_->clearLog();
            // The prompt holds a valid 7 when it is cancelled, so only the Cancel answer can keep
            // it from being used.
            tk_test::answerPrompt("7", /*ok=*/false);
            ASSERT_TRUE(app_->press(row.opener));
            EXPECT_EQ(dlgtest::lastPopup().kind, "prompt");
            EXPECT_TRUE(sim_->log().empty()) << "nothing reaches the supply";
            EXPECT_EQ(triggerButtons(), colours);
            EXPECT_EQ(*row.level, level);
            EXPECT_EQ(*row.armed, armed);
            EXPECT_FALSE(tk_test::timersSuspended());
        }
        // Takes the armed ramp away again, so that the next row's first round begins with idle
        // buttons.
        ASSERT_TRUE(app_->press("AbortTrigger"));
    }
    // Cancel arms nothing, so firing afterwards fires what was armed before:
    // nothing, type 3.
    sim_->clearLog();
    ASSERT_TRUE(app_->press("TrigVoltCurr"));
    EXPECT_EQ(commands(sim_->log()), wire({"TRIGGER:TYPE 3"}));
}

TEST_F(LiveTriggers, RampsReachTheirTargetAtOnceOrAfterTheRampTrigger) {
    struct Row {
        RampEntry entry;
        std::vector<std::string> setUpLines;
        const char* stateKey;
        const char* before;
        const char* after;
    };
    // The order of the rows matters, because each triggered row starts where the ramp at once left
    // off: volts go 0, 20, 30 and amps 150, 5, 8.
    const Row rows[] = {
        {{"RampVoltSetup", 20, 2, 0}, wire({"SOURCE:VOLTAGE:RAMP 20.000000 2.000000"}), "volts", "0", "20"},
        {{"RampCurrSetup", 5, 0.5, 0}, wire({"SOURCE:CURRENT:RAMP 5.000000 0.500000"}), "amps", "150", "5"},
        {{"RampVoltSetup", 30, 2, 1}, wire({"SOURCE:VOLTAGE:RAMP:TRIGGERED 30.000000 2.000000"}), "volts", "20", "30"},
        {{"RampCurrSetup", 8, 4, 1}, wire({"SOURCE:CURRENT:RAMP:TRIGGERED 8.000000 4.000000"}), "amps", "5", "8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setUpLines.front());
        sim_->clearLog();
        ASSERT_TRUE(setUpRamp(*app_, row.entry));
        EXPECT_EQ(commands(sim_->log()), row.setUpLines);
        if (row.entry.triggered) {
            EXPECT_EQ(triggerButtons(), "RGB");
            // The simulated clock moves on by the whole ramp time, so a ramp that had started too
            // early would already have reached its target.
            sim_->advanceClock(row.entry.time);
            EXPECT_EQ(sim_->stateValue(row.stateKey), row.before) << "a triggered ramp waits";
            sim_->clearLog();
            ASSERT_TRUE(app_->press("RampTrig"));
            EXPECT_EQ(commands(sim_->log()), wire({"TRIGGER:RAMP"}));
            EXPECT_EQ(triggerButtons(), "BBB");
        } else {
            EXPECT_EQ(triggerButtons(), "BBB");
        }
        // Now the same time does count: the 4-second current ramp, for example, has gone from 5 to
        // 8 by the end of it.
        sim_->advanceClock(row.entry.time);
        EXPECT_EQ(sim_->stateValue(row.stateKey), row.after);
    }
}

// Differs from a triggered level, which a reported error leaves unarmed: here the error code is
// stored, yet the abort and ramp trigger buttons still show the ramp as armed.
TEST_F(LiveTriggers, ATriggeredRampShowsArmedWhateverTheErrorQueueSays) {
    sim_->cannedReply("SYSTEM:ERROR?", "-222,\"Data out of range\"");
    ASSERT_TRUE(setUpRamp(*app_, {"RampVoltSetup", 30, 2, 1}));
    EXPECT_EQ(errorCode, -222);
    EXPECT_EQ(triggerButtons(), "RGB");
}
