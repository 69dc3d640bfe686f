// The main panel's direct controls. Each runs inside the timer gate, so no
// reading of the timer falls between the lines of a command sequence.
#include "app_state.h"
#include "callbacks.h"
#include "dialog_buttons.h"
#include "link_state.h"
#include "main_panel.h"
#include "programmed_settings.h"
#include "readouts.h"
#include "timer_gate.h"
#include "toolkit.h"

namespace {

// A setting's entry on the main panel; the timer waits while it goes out.
int programOnCommit(int event, Setting setting, int panel) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    programSetting(setting, panel);
    return 0;
}

}  // namespace

int ProgramVolt(int panel, int, int event, void*, int, int) { return programOnCommit(event, Setting::Voltage, panel); }
int ProgramCurr(int panel, int, int event, void*, int, int) { return programOnCommit(event, Setting::Current, panel); }
int ProgramOVP(int panel, int, int event, void*, int, int) { return programOnCommit(event, Setting::Ovp, panel); }

int Output(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    GetCtrlVal(panel, MAIN_OUTPUT, &outputState);
    supply().setOutput(outputState);
    return 0;
}

int average(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    GetCtrlVal(panel, MAIN_AVERAGE, &averageCount);
    supply().setAveraging(averageCount);
    return 0;
}

int polling(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    const int answer =
        GenericMessagePopup("Measurements On/Off", "Turning Off Measurements will disable display updates!", "On",
                            "Off", nullptr, nullptr, 0, 0, 4, 0, 0);
    measurementsOn = answer == 2 ? 0 : 1;
    const int dimmed = measurementsOn ? 0 : 1;
    SetCtrlAttribute(mainPanel, MAIN_MEAS_VOLT, ATTR_DIMMED, dimmed);
    SetCtrlAttribute(mainPanel, MAIN_MEAS_CURR, ATTR_DIMMED, dimmed);
    // Back on, a readout that was held before stays greyed.
    if (measurementsOn == 1) {
        forgetShownDims();
        refreshReadouts();
    }
    return 0;
}

// The trigger flags stay as they are; only the buttons go back to idle.
int InstrReset(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    // Reading the settings back from no supply would show zeros for them.
    if (!supply().readyForCommand()) return 0;
    supply().reset();
    showSettingEntries();
    colourButtons(mainPanel,
                  {{MAIN_ABORT_TRIGGER, VAL_BLUE}, {MAIN_RAMP_TRIGGER, VAL_BLUE}, {MAIN_VOLT_CURR_TRIGGER, VAL_BLUE}});
    return 0;
}

int Disconnect(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    disconnectLink();
    return 0;
}

int Reconnect(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    if (reconnectLink()) refillFromSupply();
    return 0;
}
