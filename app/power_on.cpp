// The power-on dialog, which stores the supply's power-on settings, and the
// soft-limit dialog.
#include "app_state.h"
#include "callbacks.h"
#include "dialog_buttons.h"
#include "dialog_controls.h"
#include "main_panel.h"
#include "programmed_settings.h"
#include "timer_gate.h"
#include "toolkit.h"

#include <cstdio>

namespace {

void showLimit(int control, double limit) {
    std::snprintf(textBuffer, sizeof textBuffer, "%3.2f", limit);
    ResetTextBox(mainPanel, control, textBuffer);
}

}  // namespace

DOVIRAZ_CALLBACK(PowerOn) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    if (powerOnPanel > 0) DiscardPanel(powerOnPanel);
    powerOnPanel = LoadPanel(0, "PowerON.uir", 1);
    if (powerOnPanel < 0) {
        MessagePopup("Error", "Loading Power On panel");
        return -1;
    }
    SetCtrlAttribute(powerOnPanel, PWRON_CURR, ATTR_SHOW_INCDEC_ARROWS, 0);
    SetCtrlAttribute(powerOnPanel, PWRON_VOLT, ATTR_SHOW_INCDEC_ARROWS, 0);
    SetCtrlAttribute(powerOnPanel, PWRON_OVP, ATTR_SHOW_INCDEC_ARROWS, 0);
    colourButtons(powerOnPanel, {{PWRON_OK, VAL_BLUE}, {PWRON_CANCEL, VAL_BLUE}});
    SetCtrlAttribute(powerOnPanel, PWRON_VOLT, ATTR_MAX_VALUE, maxVolt);
    SetCtrlAttribute(powerOnPanel, PWRON_CURR, ATTR_MAX_VALUE, maxCurr);
    SetCtrlAttribute(powerOnPanel, PWRON_OVP, ATTR_MAX_VALUE, kOvpHeadroom * maxVolt);
    if (demoMode()) {
        pwrOnVolt = 0.0;
        pwrOnCurr = maxCurr;
        pwrOnOvp = maxVolt;
    } else {
        // A value the query did not reach keeps what the variable held.
        KORVEL_PowerOnQuery(instrSession, &pwrOnVolt, &pwrOnCurr, &pwrOnOvp);
        errorStatus();
    }
    SetCtrlVal(powerOnPanel, PWRON_VOLT, pwrOnVolt);
    SetCtrlVal(powerOnPanel, PWRON_CURR, pwrOnCurr);
    SetCtrlVal(powerOnPanel, PWRON_OVP, pwrOnOvp);
    InstallPopup(powerOnPanel);
    return 0;
}

DOVIRAZ_CALLBACK(PwrOnVolt) {
    if (event == EVENT_COMMIT) GetCtrlVal(powerOnPanel, PWRON_VOLT, &pwrOnVolt);
    return 0;
}

DOVIRAZ_CALLBACK(PwrOnCurr) {
    if (event == EVENT_COMMIT) GetCtrlVal(powerOnPanel, PWRON_CURR, &pwrOnCurr);
    return 0;
}

DOVIRAZ_CALLBACK(PwrOnOvp) {
    if (event == EVENT_COMMIT) GetCtrlVal(powerOnPanel, PWRON_OVP, &pwrOnOvp);
    return 0;
}

DOVIRAZ_CALLBACK(PwrOnOk) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    RemovePopup(1);
    if (demoMode()) return 0;
    // The driver adds the calibration access code itself.
    KORVEL_ConfigPowerOn(instrSession, pwrOnVolt, pwrOnCurr, pwrOnOvp);
    errorStatus();
    resendSettingsAwayFromSupply();
    return 0;
}

DOVIRAZ_CALLBACK(PwrOnCancel) {
    if (event == EVENT_COMMIT) RemovePopup(1);
    return 0;
}

DOVIRAZ_CALLBACK(PrgmLimits) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    if (softLimitPanel > 0) DiscardPanel(softLimitPanel);
    softLimitPanel = LoadPanel(0, "Softlimit.uir", 1);
    if (softLimitPanel < 0) {
        MessagePopup("Error", "Loading Softpanel");
        return -1;
    }
    SetCtrlAttribute(softLimitPanel, SOFT_CURR, ATTR_SHOW_INCDEC_ARROWS, 0);
    SetCtrlAttribute(softLimitPanel, SOFT_VOLT, ATTR_SHOW_INCDEC_ARROWS, 0);
    colourButtons(softLimitPanel, {{SOFT_OK, VAL_BLUE}, {SOFT_CANCEL, VAL_BLUE}});
    SetCtrlAttribute(softLimitPanel, SOFT_VOLT, ATTR_MAX_VALUE, maxVolt);
    SetCtrlAttribute(softLimitPanel, SOFT_CURR, ATTR_MAX_VALUE, maxCurr);
    // The cached limits, in both modes: nothing is asked of the supply.
    SetCtrlVal(softLimitPanel, SOFT_VOLT, voltLimit);
    SetCtrlVal(softLimitPanel, SOFT_CURR, currLimit);
    InstallPopup(softLimitPanel);
    return 0;
}

DOVIRAZ_CALLBACK(SoftVoltLimit) {
    if (event == EVENT_COMMIT) GetCtrlVal(softLimitPanel, SOFT_VOLT, &voltLimit);
    return 0;
}

DOVIRAZ_CALLBACK(SoftCurrLimit) {
    if (event == EVENT_COMMIT) GetCtrlVal(softLimitPanel, SOFT_CURR, &currLimit);
    return 0;
}

DOVIRAZ_CALLBACK(SoftOk) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    RemovePopup(1);
    if (!demoMode()) {
        KORVEL_ConfigSoftLimits(instrSession, voltLimit, currLimit);
        errorStatus();
        // The supply may clamp or refuse a limit: show what it holds.
        KORVEL_SoftLimitsQuery(instrSession, &voltLimit, &currLimit);
        errorStatus();
    }
    showLimit(MAIN_SOFT_VOLT_LIMIT, voltLimit);
    showLimit(MAIN_SOFT_CURR_LIMIT, currLimit);
    return 0;
}

DOVIRAZ_CALLBACK(SoftCancel) {
    if (event == EVENT_COMMIT) RemovePopup(1);
    return 0;
}
