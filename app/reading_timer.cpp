// The main panel's timer: live readings, one instrument exchange per tick,
// so the panel never waits for more than one reply at a time.
#include "app_state.h"
#include "callbacks.h"
#include "korvel.h"
#include "main_panel.h"
#include "setting_refresh.h"
#include "toolkit.h"

#include <cstdio>

namespace {

constexpr int kSteps = 5;

void showReading(int control, double value) {
    std::snprintf(textBuffer, sizeof textBuffer, "%3.2f", value);
    ResetTextBox(mainPanel, control, textBuffer);
}

void showLamps(bool constantCurrent) {
    SetCtrlVal(mainPanel, MAIN_CV_LAMP, constantCurrent ? 0 : 1);
    SetCtrlVal(mainPanel, MAIN_CC_LAMP, constantCurrent ? 1 : 0);
}

void measure(ViStatus (*query)(ViSession, ViReal64*), int control) {
    double value = 0.0;
    if (query(instrSession, &value) < 0)
        ResetTextBox(mainPanel, control, "0.0");
    else
        showReading(control, value);
}

// The panel follows the supply's programmed value when the two have drifted
// apart (another program, a trigger, a ramp), but keeps the operator's own
// figure while the supply merely rounds it.
void refreshSetting(ViStatus (*query)(ViSession, ViReal64*), double& setting, int control) {
    double readBack = 0.0;
    if (query(instrSession, &readBack) < 0) return;
    if (!settingWithinBand(setting, readBack)) {
        setting = readBack;
        SetCtrlVal(mainPanel, control, setting);
    }
}

void showMode() {
    ViInt16 mode = 0;
    if (KORVEL_ModeQuery(instrSession, &mode) < 0) return;
    showLamps(mode == 1);
}

void demoTick() {
    showReading(MAIN_MEAS_VOLT, voltSetting);
    showReading(MAIN_MEAS_CURR, currSetting);
    showLamps(false);
}

void liveTick() {
    switch (readingStep) {
    case 0: measure(KORVEL_MeasureDCVolt, MAIN_MEAS_VOLT); break;
    case 1: measure(KORVEL_MeasureDCCurr, MAIN_MEAS_CURR); break;
    case 2: refreshSetting(KORVEL_OutputVoltQuery, voltSetting, MAIN_VOLT); break;
    case 3: refreshSetting(KORVEL_OutputCurrQuery, currSetting, MAIN_CURR); break;
    default: showMode(); break;
    }
    readingStep = (readingStep + 1) % kSteps;
}

}  // namespace

DOVIRAZ_CALLBACK(Timer) {
    if (event != EVENT_TIMER_TICK || measurementsOn != 1) return 0;
    if (demoMode())
        demoTick();
    else
        liveTick();
    return 0;
}
