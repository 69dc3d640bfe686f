// The pulse generator: a two-level voltage pulse train driven by the
// dialog's own timer while the main panel's timer stands still.
#include "app_state.h"
#include "callbacks.h"
#include "dialog_controls.h"
#include "dialog_opening.h"
#include "main_panel_controls.h"
#include "timer_gate.h"
#include "toolkit.h"

namespace {

// What the supply held when this opening's pulse began, read back from it:
// the pulse's end returns the output there, not to a figure the panel may
// have read half-way through a ramp.
bool restoreKnown = false;
double restoreVolts = 0.0;

void fillPulse(int panel) {
    SetCtrlAttribute(panel, PULSE_LEVEL1, ATTR_MAX_VALUE, maxVolt);
    SetCtrlAttribute(panel, PULSE_LEVEL2, ATTR_MAX_VALUE, maxVolt);
    SetCtrlVal(panel, PULSE_PERIOD, pulseInterval);
    SetCtrlVal(panel, PULSE_LEVEL1, pulseLevel1);
    SetCtrlVal(panel, PULSE_LEVEL2, pulseLevel2);
}

}  // namespace

int Pulse(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // Not the scoped gate: the main panel's readings stay suspended after the
    // dialog opens, until Start or Quit lifts the suspension.
    SuspendTimerCallbacks();
    restoreKnown = false;
    if (openDialog(pulsePanel, "Pulse.uir", "Loading Pulse Panel", {PULSE_LEVEL1, PULSE_LEVEL2, PULSE_PERIOD},
                   {{PULSE_START, VAL_BLUE}, {PULSE_QUIT, VAL_BLUE}}, fillPulse) < 0) {
        ResumeTimerCallbacks();
        return -1;
    }
    return 0;
}

// clang-format off
int pulseVoltLevel1(int, int, int event, void*, int, int) { return keepCommitted(event, pulsePanel, PULSE_LEVEL1, &pulseLevel1); }
int pulseVoltLevel2(int, int, int event, void*, int, int) { return keepCommitted(event, pulsePanel, PULSE_LEVEL2, &pulseLevel2); }
int pulseTime(int, int, int event, void*, int, int) { return keepCommitted(event, pulsePanel, PULSE_PERIOD, &pulseInterval); }
// clang-format on

int PulseStart(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (!restoreKnown) restoreKnown = supply().voltsBeforePulse(&restoreVolts);
    pulsePhase = 0;
    // The pulse owns the supply's voltage now: the main panel's timer would
    // query between level changes and pull voltSetting towards the pulse.
    SetCtrlAttribute(mainPanel, MAIN_TIMER, ATTR_ENABLED, 0);
    SetCtrlAttribute(pulsePanel, PULSE_TIMER, ATTR_INTERVAL, pulseInterval);
    SetCtrlAttribute(pulsePanel, PULSE_TIMER, ATTR_ENABLED, 1);
    ResumeTimerCallbacks();
    return 0;
}

int PulseTimer(int, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    double level;
    if (pulsePhase != 0) {
        pulsePhase = 0;
        level = pulseLevel2;
    } else {
        pulsePhase = 1;
        level = pulseLevel1;
    }
    supply().pulseTo(level);
    return 0;
}

int PulseQuit(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // Also ends the suspension Pulse left when the pulse was never started.
    TimerGate gate;
    SetCtrlAttribute(mainPanel, MAIN_TIMER, ATTR_ENABLED, 1);
    SetCtrlAttribute(pulsePanel, PULSE_TIMER, ATTR_ENABLED, 0);
    RemovePopup(1);
    // Without a pulse or a read-back (as in the demonstration), voltSetting is the voltage the
    // operator programmed: the pulse never touches it.
    if (restoreKnown && restoreVolts != voltSetting) {
        voltSetting = restoreVolts;
        SetCtrlVal(mainPanel, MAIN_VOLT, voltSetting);
    }
    restoreKnown = false;
    supply().endPulse(voltSetting);
    return 0;
}
