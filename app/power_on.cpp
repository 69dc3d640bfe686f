// The power-on dialog, which stores the supply's power-on settings, and the
// soft-limit dialog.
#include "app_state.h"
#include "callbacks.h"
#include "dialog_controls.h"
#include "dialog_opening.h"
#include "entry_ranges.h"
#include "main_panel_controls.h"
#include "timer_gate.h"
#include "toolkit.h"

#include <cstdio>

namespace {

// Writes to the main panel, not the dialog, in the format the live supply uses for the same boxes:
// 12.5 becomes "12.50".
void showLimit(int control, double limit) {
    char text[64];
    std::snprintf(text, sizeof text, "%3.2f", limit);
    ResetTextBox(mainPanel, control, text);
}

void fillPowerOn(int panel) {
    limitEntry(panel, PWRON_VOLT, "power-on", 0);
    limitEntry(panel, PWRON_CURR, "power-on", 1);
    limitEntry(panel, PWRON_OVP, "power-on", 2);
    // The shared variables serve as the dialog's working copy: they start with the supply's own
    // values, so pressing OK without an edit sends back what was read.
    supply().powerOnSettings(&pwrOnVolt, &pwrOnCurr, &pwrOnOvp);
    SetCtrlVal(panel, PWRON_VOLT, pwrOnVolt);
    SetCtrlVal(panel, PWRON_CURR, pwrOnCurr);
    SetCtrlVal(panel, PWRON_OVP, pwrOnOvp);
}

void fillSoftLimits(int panel) {
    limitEntry(panel, SOFT_VOLT, "limits", 0);
    limitEntry(panel, SOFT_CURR, "limits", 1);
    // The cached limits, in both modes: nothing is asked of the supply.
    SetCtrlVal(panel, SOFT_VOLT, voltLimit);
    SetCtrlVal(panel, SOFT_CURR, currLimit);
}

}  // namespace

int PowerOn(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    return openDialog(powerOnPanel, "PowerON.uir", "Loading Power On panel", {PWRON_CURR, PWRON_VOLT, PWRON_OVP},
                      {{PWRON_OK, VAL_BLUE}, {PWRON_CANCEL, VAL_BLUE}}, fillPowerOn);
}

// clang-format off
int PwrOnVolt(int, int, int event, void*, int, int) { return keepCommitted(event, powerOnPanel, PWRON_VOLT, &pwrOnVolt); }
int PwrOnCurr(int, int, int event, void*, int, int) { return keepCommitted(event, powerOnPanel, PWRON_CURR, &pwrOnCurr); }
int PwrOnOvp(int, int, int event, void*, int, int) { return keepCommitted(event, powerOnPanel, PWRON_OVP, &pwrOnOvp); }
// clang-format on

int PwrOnOk(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // Held until the function returns, so no timer reading falls between storing the values and
    // the settings the live supply checks and sends again afterwards.
    TimerGate gate;
    RemovePopup(1);
    // The dialog has been removed by now, so the values come from the shared variables that
    // fillPowerOn and the entry callbacks fill, not from the controls.
    supply().storePowerOn(pwrOnVolt, pwrOnCurr, pwrOnOvp);
    return 0;
}

int PwrOnCancel(int, int, int event, void*, int, int) {
    // Nothing is sent on Cancel, and the next fillPowerOn asks the supply for its values again.
    if (event == EVENT_COMMIT) RemovePopup(1);
    return 0;
}

int PrgmLimits(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    return openDialog(softLimitPanel, "Softlimit.uir", "Loading Softpanel", {SOFT_CURR, SOFT_VOLT},
                      {{SOFT_OK, VAL_BLUE}, {SOFT_CANCEL, VAL_BLUE}}, fillSoftLimits);
}

// clang-format off
int SoftVoltLimit(int, int, int event, void*, int, int) { return keepCommitted(event, softLimitPanel, SOFT_VOLT, &voltLimit); }
int SoftCurrLimit(int, int, int event, void*, int, int) { return keepCommitted(event, softLimitPanel, SOFT_CURR, &currLimit); }
// clang-format on

int SoftOk(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    RemovePopup(1);
    // The limits go in as typed and come back as the supply holds them, so the main panel must be
    // updated after this call. If 30 was typed and the supply reads back 20, voltLimit becomes 20
    // and its box shows "20.00".
    supply().storeSoftLimits(&voltLimit, &currLimit);
    showLimit(MAIN_SOFT_VOLT_LIMIT, voltLimit);
    showLimit(MAIN_SOFT_CURR_LIMIT, currLimit);
    return 0;
}

int SoftCancel(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) RemovePopup(1);
    return 0;
}
