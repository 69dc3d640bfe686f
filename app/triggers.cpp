// Triggered voltage and current, voltage and current ramps, the software
// triggers that fire them, and the main-panel buttons that show what is armed.
#include "app_state.h"
#include "callbacks.h"
#include "dialog_buttons.h"
#include "dialog_controls.h"
#include "dialog_number.h"
#include "dialog_opening.h"
#include "main_panel.h"
#include "programmed_settings.h"
#include "timer_gate.h"
#include "toolkit.h"

#include <cmath>

namespace {

using LevelCommand = ViStatus (*)(ViSession, ViReal64);
using RampCommand = ViStatus (*)(ViSession, ViReal64, ViReal64);

struct TriggeredSetting {
    const char* title;
    const char* message;
    double* level;
    int* armed;
    LevelCommand preset;
};

const TriggeredSetting kTrigVolt{"Triggered Voltage", "Enter Voltage", &trigVolt, &voltTrigArmed, KORVEL_ConfigDCVolt};
const TriggeredSetting kTrigCurr{"Triggered Current", "Enter Current", &trigCurr, &currTrigArmed, KORVEL_ConfigDCCurr};

struct RampDialog {
    const char* file;
    const char* loadError;
    int* panel;
    double* target;
    double* time;
    int* triggered;
    const double* ratedMax;
    double* setting;  // what a ramp changes, kept by the program in demonstration mode
    Setting which;
    RampCommand arm;
    RampCommand start;
};

const RampDialog kVoltRamp{"VoltRamp.uir",
                           "Loading Voltage Ramp Panel",
                           &voltRampPanel,
                           &rampVolt,
                           &rampVoltTime,
                           &voltRampTrig,
                           &maxVolt,
                           &voltSetting,
                           Setting::Voltage,
                           KORVEL_ConfigDCVRamp,
                           KORVEL_GenerateDCVRamp};
const RampDialog kCurrRamp{"CurrRamp.uir",
                           "Loading Current Ramp Panel",
                           &currRampPanel,
                           &rampCurr,
                           &rampCurrTime,
                           &currRampTrig,
                           &maxCurr,
                           &currSetting,
                           Setting::Current,
                           KORVEL_ConfigDCCRamp,
                           KORVEL_GenerateDCCRamp};

int presetTriggered(const TriggeredSetting& s) {
    TimerGate gate;
    // Cancel means the operator wants no level: nothing is sent and nothing
    // is shown as armed. The last level entered stays as it was.
    if (PromptPopup(s.title, s.message, textBuffer, 127) != 0) return 0;
    *s.level = leadingDecimal(textBuffer);
    if (!demoMode()) {
        s.preset(instrSession, *s.level);
        errorStatus();
    }
    // Only a level the supply took without complaint counts as armed.
    if (errorCode == 0) {
        *s.armed = 1;
        colourButtons(mainPanel, {{MAIN_ABORT_TRIGGER, VAL_RED}, {MAIN_VOLT_CURR_TRIGGER, VAL_GREEN}});
    }
    return 0;
}

ViInt16 triggerTypeForArmed() {
    if (voltTrigArmed == 1 && currTrigArmed == 0) return 1;
    if (voltTrigArmed == 0 && currTrigArmed == 1) return 2;
    return 3;
}

void fillRampDialog(const RampDialog& d, int panel) {
    SetCtrlAttribute(panel, RAMP_TRIGGERED, ATTR_SWITCH_ON_COLOR, VAL_RED);
    SetCtrlAttribute(panel, RAMP_TARGET, ATTR_MAX_VALUE, *d.ratedMax);
    *d.target = 0.0;
    *d.time = 1.0;
    *d.triggered = 0;
    SetCtrlVal(panel, RAMP_TARGET, *d.target);
    SetCtrlVal(panel, RAMP_TIME, *d.time);
    SetCtrlVal(panel, RAMP_TRIGGERED, *d.triggered);
}

int openRampDialog(const RampDialog& d) {
    TimerGate gate;
    return openDialog(*d.panel, d.file, d.loadError, {RAMP_TARGET, RAMP_TIME},
                      {{RAMP_OK, VAL_BLUE}, {RAMP_CANCEL, VAL_BLUE}}, [&d](int panel) { fillRampDialog(d, panel); });
}

int confirmRamp(const RampDialog& d) {
    TimerGate gate;
    RemovePopup(1);
    if (*d.triggered == 1) {
        if (!demoMode()) {
            d.arm(instrSession, *d.target, *d.time);
            errorStatus();
        }
        // Shown as armed whatever the error queue says.
        colourButtons(mainPanel, {{MAIN_ABORT_TRIGGER, VAL_RED}, {MAIN_RAMP_TRIGGER, VAL_GREEN}});
    } else if (demoMode()) {
        *d.setting = *d.target;
    } else {
        d.start(instrSession, *d.target, *d.time);
        followSupplyChange(d.which, *d.target);
        errorStatus();
    }
    return 0;
}

}  // namespace

int TrigVoltSetup(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? presetTriggered(kTrigVolt) : 0;
}

int TrigCurrSetup(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? presetTriggered(kTrigCurr) : 0;
}

int TrigVoltCurr(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    if (demoMode()) {
        if (voltTrigArmed == 1) voltSetting = trigVolt;
        if (currTrigArmed == 1) currSetting = trigCurr;
    } else {
        KORVEL_SendSWTrigger(instrSession, triggerTypeForArmed());
        if (voltTrigArmed == 1) followSupplyChange(Setting::Voltage, trigVolt);
        if (currTrigArmed == 1) followSupplyChange(Setting::Current, trigCurr);
        errorStatus();
    }
    // The armed flags stay set: the supply keeps its preset levels.
    colourButtons(mainPanel, {{MAIN_ABORT_TRIGGER, VAL_BLUE}, {MAIN_VOLT_CURR_TRIGGER, VAL_BLUE}});
    return 0;
}

int RampVoltSetup(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? openRampDialog(kVoltRamp) : 0;
}

int RampCurrSetup(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? openRampDialog(kCurrRamp) : 0;
}

int RampTrig(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    if (demoMode()) {
        if (voltRampTrig == 1) voltSetting = rampVolt;
        if (currRampTrig == 1) currSetting = rampCurr;
    } else {
        KORVEL_SendSWTrigger(instrSession, 4);
        if (voltRampTrig == 1) followSupplyChange(Setting::Voltage, rampVolt);
        if (currRampTrig == 1) followSupplyChange(Setting::Current, rampCurr);
        errorStatus();
    }
    colourButtons(mainPanel, {{MAIN_ABORT_TRIGGER, VAL_BLUE}, {MAIN_RAMP_TRIGGER, VAL_BLUE}});
    return 0;
}

int AbortTrigger(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    if (!demoMode()) {
        KORVEL_AbortTrigger(instrSession);
        // A ramp under way stops where it has got to: read once as it is.
        followSupplyChange(Setting::Voltage, std::nan(""));
        followSupplyChange(Setting::Current, std::nan(""));
        errorStatus();
    }
    colourButtons(mainPanel,
                  {{MAIN_ABORT_TRIGGER, VAL_BLUE}, {MAIN_VOLT_CURR_TRIGGER, VAL_BLUE}, {MAIN_RAMP_TRIGGER, VAL_BLUE}});
    return 0;
}

int VoltRampOk(int, int, int event, void*, int, int) { return event == EVENT_COMMIT ? confirmRamp(kVoltRamp) : 0; }

int CurrRampOk(int, int, int event, void*, int, int) { return event == EVENT_COMMIT ? confirmRamp(kCurrRamp) : 0; }

int VoltRampCancel(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) RemovePopup(1);
    return 0;
}

int CurrRampCancel(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) RemovePopup(1);
    return 0;
}

// clang-format off
int VoltRampVolt(int, int, int event, void*, int, int) { return keepCommitted(event, voltRampPanel, RAMP_TARGET, &rampVolt); }
int VoltRampTime(int, int, int event, void*, int, int) { return keepCommitted(event, voltRampPanel, RAMP_TIME, &rampVoltTime); }
int VoltRampTrig(int, int, int event, void*, int, int) { return keepCommitted(event, voltRampPanel, RAMP_TRIGGERED, &voltRampTrig); }
int CurrRampCurr(int, int, int event, void*, int, int) { return keepCommitted(event, currRampPanel, RAMP_TARGET, &rampCurr); }
int CurrRampTime(int, int, int event, void*, int, int) { return keepCommitted(event, currRampPanel, RAMP_TIME, &rampCurrTime); }
int CurrRampTrigEnable(int, int, int event, void*, int, int) { return keepCommitted(event, currRampPanel, RAMP_TRIGGERED, &currRampTrig); }
// clang-format on
