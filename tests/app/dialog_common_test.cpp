// What every dialog shares: a panel file that cannot be loaded, and
// callbacks that act on their own event only.
#include "dialog_support.h"

#include <array>
#include <functional>
#include <string>

using apptest::controlBoundTo;

class LiveDialogCommon : public dlgtest::LiveDialog {};

// Calls each opener's callback directly, not through the harness's press, because the return value
// of -1 is part of what is checked. The same button is then pressed in the ordinary way to show
// that the failure left nothing behind that blocks the next opening.
TEST_F(LiveDialogCommon, AMissingPanelFileIsReportedAndTheReadingsGoOn) {
    struct Row {
        const char* opener;
        CtrlCallbackPtr callback;
        const char* file;
        const char* message;
    };
    const Row rows[] = {
        {"RampVoltSetup", RampVoltSetup, "VoltRamp.uir", "Loading Voltage Ramp Panel"},
        {"RampCurrSetup", RampCurrSetup, "CurrRamp.uir", "Loading Current Ramp Panel"},
        {"Pulse", Pulse, "Pulse.uir", "Loading Pulse Panel"},
        {"PowerOn", PowerOn, "PowerON.uir", "Loading Power On panel"},
        {"PrgmLimits", PrgmLimits, "Softlimit.uir", "Loading Softpanel"},
        {"EventEnable", EventEnable, "EventStatus.uir", "Loading Event Status Panel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // The id is looked up by callback name in the loaded panel; 0 means that no control is
        // bound to it, so the row stops here instead of committing to a control that does not
        // exist.
        const int button = controlBoundTo(mainPanel, row.opener);
        ASSERT_NE(button, 0);
        {
            // The object lives until the end of the inner block. The press after the block depends
            // on that, so the braces must stay.
            dlgtest::PanelFilesWithout files(row.file);
            // Cleared for each row, so that the count of one popup below belongs to this row's
            // failure and not to an earlier one.
            tk_test::clearPopups();
            sim_->clearLog();
            EXPECT_EQ(dlgtest::commitTo(row.callback, mainPanel, button), -1);
            ASSERT_EQ(tk_test::popups().size(), 1u);
            EXPECT_EQ(dlgtest::lastPopup().kind, "message");
            EXPECT_EQ(dlgtest::lastPopup().title, "Error");
            EXPECT_EQ(dlgtest::lastPopup().text, row.message);
            EXPECT_EQ(tk_test::topPopup(), 0) << "no dialog";
            EXPECT_FALSE(tk_test::timersSuspended()) << "the timer gate is open again";
            EXPECT_TRUE(sim_->log().empty()) << "nothing is asked of the supply";
            // A delivered tick shows that the main panel's loop still runs after the error popup.
            EXPECT_TRUE(app_->tick());
        }
        // With the file back, the same button opens the dialog.
        ASSERT_TRUE(app_->press(button));
        EXPECT_GT(tk_test::topPopup(), 0);
        // Closes the dialog through the toolkit, not by its own button, so no closing callback
        // runs to undo what the opener set up.
        RemovePopup(1);
        ResumeTimerCallbacks();  // the pulse dialog leaves its suspension for Start or Quit
    }
}

TEST_F(LiveDialogCommon, CallbacksIgnoreEventsThatAreNotTheirs) {
    // The size must match the list. With fewer than 40 names the remaining elements would be null
    // pointers, and the loop below would call them.
    const std::array<CtrlCallbackPtr, 40> onCommit = {
        TrigVoltSetup,   TrigCurrSetup,   TrigVoltCurr, RampVoltSetup,  RampCurrSetup,      RampTrig,
        AbortTrigger,    VoltRampOk,      CurrRampOk,   VoltRampCancel, CurrRampCancel,     VoltRampVolt,
        VoltRampTime,    VoltRampTrig,    CurrRampCurr, CurrRampTime,   CurrRampTrigEnable, Pulse,
        pulseVoltLevel1, pulseVoltLevel2, pulseTime,    PulseStart,     PulseQuit,          PowerOn,
        PwrOnVolt,       PwrOnCurr,       PwrOnOvp,     PwrOnOk,        PwrOnCancel,        PrgmLimits,
        SoftVoltLimit,   SoftCurrLimit,   SoftOk,       SoftCancel,     EventEnable,        eventNorm,
        eventVolt,       eventCurr,       protDelay,    eventQuit,
    };
    // An open pulse dialog gives PulseStart, PulseQuit and the value
    // callbacks something they could wrongly act on.
    ASSERT_TRUE(app_->press("Pulse"));
    ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_START));
    sim_->clearLog();
    const int dialog = tk_test::topPopup();
    // make_tuple copies the values, so a callback that writes to one of these variables later
    // makes the comparison fail.
    const auto before = std::make_tuple(voltSetting, currSetting, trigVolt, voltTrigArmed, pulsePhase, pulseInterval,
                                        pwrOnVolt, voltLimit, protDelayValue, registerByte, pulsePanel);
    // Run after each callback, so that the trace index names the one that acted. Besides the
    // variables it covers effects outside them: a popup, a changed top dialog, a closed timer
    // gate, or a line to the supply.
    const auto unchanged = [&] {
        EXPECT_EQ(std::make_tuple(voltSetting, currSetting, trigVolt, voltTrigArmed, pulsePhase, pulseInterval,
                                  pwrOnVolt, voltLimit, protDelayValue, registerByte, pulsePanel),
                  before);
        EXPECT_TRUE(tk_test::popups().empty());
        EXPECT_EQ(tk_test::topPopup(), dialog);
        EXPECT_FALSE(tk_test::timersSuspended());
        EXPECT_TRUE(sim_->log().empty());
    };
    for (std::size_t i = 0; i < onCommit.size(); ++i) {
        SCOPED_TRACE(i);
        // Each callback gets the pulse dialog and control 2, whichever control it really serves;
        // the event alone has to make it return 0 without acting.
        for (int event : {EVENT_TIMER_TICK, 2, 0}) EXPECT_EQ(onCommit[i](dialog, 2, event, nullptr, 0, 0), 0);
        unchanged();
    }
    // The timer callback is the reverse case: a tick is its own event, so here the commit is the
    // foreign one.
    for (int event : {EVENT_COMMIT, 2, 0}) EXPECT_EQ(PulseTimer(dialog, PULSE_TIMER, event, nullptr, 0, 0), 0);
    unchanged();
}

TEST_F(LiveDialogCommon, CancelSendsNothingAndChangesNoButtonColour) {
    struct Row {
        const char* opener;
        std::function<void(int)> enter;  // what the operator types before changing their mind
        int cancel;
    };
    const Row rows[] = {
        {"RampVoltSetup",
         [](int p) {
             tk_test::commit(p, RAMP_TARGET, 24.0);
             tk_test::commit(p, RAMP_TRIGGERED, 1);
         },
         RAMP_CANCEL},
        {"RampCurrSetup", [](int p) { tk_test::commit(p, RAMP_TARGET, 3.0); }, RAMP_CANCEL},
        {"PowerOn", [](int p) { tk_test::commit(p, PWRON_VOLT, 12.0); }, PWRON_CANCEL},
        {"PrgmLimits", [](int p) { tk_test::commit(p, SOFT_VOLT, 80.0); }, SOFT_CANCEL},
    };
    // Armed buttons, so that a colour change either way would show.
    tk_test::answerPrompt("5");
    // The answer is queued before the press because the press returns only once the program has
    // dealt with the prompt.
    ASSERT_TRUE(app_->press("TrigVoltSetup"));
    // Taken once before the loop, so a colour that one dialog changes is not accepted as the
    // starting point for the next.
    const std::string colours = dlgtest::triggerButtons();
    ASSERT_EQ(colours, "RBG");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opener);
        ASSERT_TRUE(app_->press(row.opener));
        const int dialog = tk_test::topPopup();
        ASSERT_GT(dialog, 0);
        row.enter(dialog);
        // Cleared after the typing, so the empty log below speaks for Cancel alone and not for the
        // queries that an opening may send.
        sim_->clearLog();
        ASSERT_TRUE(tk_test::commit(dialog, row.cancel));
        EXPECT_EQ(tk_test::topPopup(), 0);
        EXPECT_TRUE(sim_->log().empty()) << "nothing reaches the supply";
        EXPECT_EQ(dlgtest::triggerButtons(), colours);
    }
}
