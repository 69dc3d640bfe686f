// Triggered voltage and current, voltage and current ramps, the software
// triggers that fire them, and the main-panel buttons that show what is armed.
#include "app_state.h"
#include "callbacks.h"
#include "dialog_buttons.h"
#include "dialog_controls.h"
#include "dialog_opening.h"
#include "korvel.h"
#include "main_panel_controls.h"
#include "timer_gate.h"
#include "toolkit.h"

namespace {

// One triggered level: the prompt's texts and pointers to the globals that hold the level and its
// armed flag. presetTriggered writes through them, and TrigVoltCurr reads the same globals when it
// fires.
struct TriggeredSetting {
    const char* title;
    const char* message;
    double* level;
    int* armed;
    Setting which;
};

const TriggeredSetting kTrigVolt{"Triggered Voltage", "Enter Voltage", &trigVolt, &voltTrigArmed, Setting::Voltage};
const TriggeredSetting kTrigCurr{"Triggered Current", "Enter Current", &trigCurr, &currTrigArmed, Setting::Current};

// What differs between the voltage and the current ramp dialog. The numbers are pointers, not
// copies, so these constant tables, built at start-up, see the values current at the time of use.
struct RampDialog {
    const char* file;
    const char* loadError;
    int* panel;
    double* target;
    double* time;
    int* triggered;
    const double* ratedMax;
    Setting which;
};

const RampDialog kVoltRamp{
    "VoltRamp.uir",  "Loading Voltage Ramp Panel", &voltRampPanel, &rampVolt, &rampVoltTime, &voltRampTrig, &maxVolt,
    Setting::Voltage};
const RampDialog kCurrRamp{
    "CurrRamp.uir",  "Loading Current Ramp Panel", &currRampPanel, &rampCurr, &rampCurrTime, &currRampTrig, &maxCurr,
    Setting::Current};

// Asks for a level, stores it and sends it to the supply as a preset; the output trigger itself is
// left to TrigVoltCurr.
int presetTriggered(const TriggeredSetting& s) {
    TimerGate gate;
    // Cancel means the operator wants no level: nothing is sent and nothing
    // is shown as armed. The last level entered stays as it was.
    char typed[128] = "";
    // The length passed is 127, which leaves one byte of the buffer for the terminating null.
    if (PromptPopup(s.title, s.message, typed, static_cast<int>(sizeof typed) - 1) != 0) return 0;
    // The prompt takes the number the text starts with ("5 V" is 5); text
    // that starts with none, or with no finite number, sets 0.
    ViReal64 level = 0.0;
    KORVEL_ParseLeadingReal(typed, &level, nullptr);
    *s.level = level;
    // errorCode is tested right after this call to learn whether the supply took the level, so no
    // other supply call may come between the two.
    supply().presetLevel(s.which, *s.level);
    // Only a level the supply took without complaint counts as armed.
    if (errorCode == 0) {
        *s.armed = 1;
        colourButtons(mainPanel, {{MAIN_ABORT_TRIGGER, VAL_RED}, {MAIN_VOLT_CURR_TRIGGER, VAL_GREEN}});
    }
    return 0;
}

// One flag set alone selects that quantity; every other combination gives kTriggerBoth. The caller
// passes the flags along as well.
ViInt16 triggerTypeForArmed() {
    if (voltTrigArmed == 1 && currTrigArmed == 0) return kTriggerVoltage;
    if (voltTrigArmed == 0 && currTrigArmed == 1) return kTriggerCurrent;
    return kTriggerBoth;
}

// Sets the variables and the controls to the same starting values. They must agree because
// confirmRamp reads the variables, not the controls: OK on an unedited dialog then calls startRamp
// with target 0.0 and time 1.0.
void fillRampDialog(const RampDialog& d, int panel) {
    SetCtrlAttribute(panel, RAMP_TRIGGERED, ATTR_SWITCH_ON_COLOR, VAL_RED);
    // The limit is read from the rated maximum each time the dialog is filled.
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
    // Capturing d by reference is sound because both RampDialog tables have static lifetime.
    return openDialog(*d.panel, d.file, d.loadError, {RAMP_TARGET, RAMP_TIME},
                      {{RAMP_OK, VAL_BLUE}, {RAMP_CANCEL, VAL_BLUE}}, [&d](int panel) { fillRampDialog(d, panel); });
}

int confirmRamp(const RampDialog& d) {
    TimerGate gate;
    // The dialog can go first: the entered values live in globals, not in the panel.
    RemovePopup(1);
    // The switch decides between a ramp that waits for RampTrig and one that starts at once.
    if (*d.triggered == 1) {
        supply().armRamp(d.which, *d.target, *d.time);
        // Shown as armed whatever the error queue says.
        colourButtons(mainPanel, {{MAIN_ABORT_TRIGGER, VAL_RED}, {MAIN_RAMP_TRIGGER, VAL_GREEN}});
    } else {
        // Nothing is left waiting for a trigger, so the main-panel buttons keep their colours.
        supply().startRamp(d.which, *d.target, *d.time);
    }
    return 0;
}

}  // namespace

// Like the other callbacks here, acts only on a commit and returns 0 for every other event.
int TrigVoltSetup(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? presetTriggered(kTrigVolt) : 0;
}

int TrigCurrSetup(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? presetTriggered(kTrigCurr) : 0;
}

int TrigVoltCurr(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    // With only the voltage armed at 5.0, this sends kTriggerVoltage, {true, 5.0} and {false,
    // trigCurr}.
    supply().fireTrigger(triggerTypeForArmed(), {voltTrigArmed == 1, trigVolt}, {currTrigArmed == 1, trigCurr});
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

// Fires whichever ramps have their dialog switch on. The type is the same for both, so the two
// flags alone tell voltage from current.
int RampTrig(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    supply().fireTrigger(kTriggerRamp, {voltRampTrig == 1, rampVolt}, {currRampTrig == 1, rampCurr});
    colourButtons(mainPanel, {{MAIN_ABORT_TRIGGER, VAL_BLUE}, {MAIN_RAMP_TRIGGER, VAL_BLUE}});
    return 0;
}

// Turns all three buttons blue, since the abort covers preset levels and ramps alike.
int AbortTrigger(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    supply().abortTrigger();
    colourButtons(mainPanel,
                  {{MAIN_ABORT_TRIGGER, VAL_BLUE}, {MAIN_VOLT_CURR_TRIGGER, VAL_BLUE}, {MAIN_RAMP_TRIGGER, VAL_BLUE}});
    return 0;
}

int VoltRampOk(int, int, int event, void*, int, int) { return event == EVENT_COMMIT ? confirmRamp(kVoltRamp) : 0; }

int CurrRampOk(int, int, int event, void*, int, int) { return event == EVENT_COMMIT ? confirmRamp(kCurrRamp) : 0; }

// Sends nothing to the supply, and leaves the ramp variables as the dialog's controls last set
// them.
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
// Feeds the flag that confirmRamp and RampTrig test against 1. The function and its variable
// differ only in the case of the first letter.
int VoltRampTrig(int, int, int event, void*, int, int) { return keepCommitted(event, voltRampPanel, RAMP_TRIGGERED, &voltRampTrig); }
int CurrRampCurr(int, int, int event, void*, int, int) { return keepCommitted(event, currRampPanel, RAMP_TARGET, &rampCurr); }
int CurrRampTime(int, int, int event, void*, int, int) { return keepCommitted(event, currRampPanel, RAMP_TIME, &rampCurrTime); }
// The current ramp's counterpart of VoltRampTrig, bound to the other panel and flag.
int CurrRampTrigEnable(int, int, int event, void*, int, int) { return keepCommitted(event, currRampPanel, RAMP_TRIGGERED, &currRampTrig); }
// clang-format on
