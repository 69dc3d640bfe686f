// The main panel's timer: live readings, one instrument exchange per tick,
// so the panel never waits for more than one reply at a time.
#include "app_state.h"
#include "callbacks.h"
#include "korvel.h"
#include "link_state.h"
#include "main_panel.h"
#include "programmed_settings.h"
#include "reading_feed.h"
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

ViStatus measure(ViStatus (*query)(ViSession, ViReal64*), int control, Reading quantity) {
    double value = 0.0;
    const ViStatus status = query(instrSession, &value);
    if (status < 0) {
        ResetTextBox(mainPanel, control, "0.0");
    } else {
        showReading(control, value);
        noteReading(quantity, value);
    }
    return status;
}

ViStatus showMode() {
    ViInt16 mode = 0;
    const ViStatus status = KORVEL_ModeQuery(instrSession, &mode);
    if (status >= 0) {
        showLamps(mode == 1);
        noteMode(mode == 1);
    }
    return status;
}

void demoTick() {
    showReading(MAIN_MEAS_VOLT, voltSetting);
    showReading(MAIN_MEAS_CURR, currSetting);
    showLamps(false);
    noteMode(false);
    noteReadings(voltSetting, currSetting);
}

ViStatus exchange() {
    switch (readingStep) {
        case 0: return measure(KORVEL_MeasureDCVolt, MAIN_MEAS_VOLT, Reading::Voltage);
        case 1: return measure(KORVEL_MeasureDCCurr, MAIN_MEAS_CURR, Reading::Current);
        case 2: return followSupply(Setting::Voltage);
        case 3: return followSupply(Setting::Current);
        default: return showMode();
    }
}

// A lost link stops the readings where they are; a silent one keeps them
// trying, at the pace the supply's timeouts allow.
void liveTick() {
    if (!linkUp()) return;
    noteExchange(exchange());
    readingStep = (readingStep + 1) % kSteps;
}

}  // namespace

int Timer(int, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK || measurementsOn != 1) return 0;
    if (demoMode())
        demoTick();
    else
        liveTick();
    return 0;
}
