/*
 * Fills the main panel from whichever supply is in use and refills part of it after a reconnect.
 * Each step asks the supply, puts a substitute in place of a failed answer and writes the result
 * to the controls; numbers also land in shared variables that the callbacks work with. The ratings
 * are read before the entry limits are set, so that the fallback rating can already hold typed
 * values down.
 */
#include "main_panel.h"

#include "app_state.h"
#include "entry_ranges.h"
#include "programmed_settings.h"
#include "readouts.h"
#include "toolkit.h"

#include <cstdio>

namespace {

// Ratings assumed when the supply does not tell them: small enough that
// nothing harmful can be typed in.
constexpr double kFallbackRating = 1.0;

// A text box's content after a query that failed.
constexpr const char* kNoReply = " ";

// The command buttons, in the order their colours are set.
constexpr int kCommandButtons[] = {
    MAIN_POWER_ON,     MAIN_RAMP_VOLT,    MAIN_ABORT_TRIGGER, MAIN_RAMP_CURR,         MAIN_SOFT_LIMITS,
    MAIN_RAMP_TRIGGER, MAIN_TRIG_VOLT,    MAIN_PULSE,         MAIN_VOLT_CURR_TRIGGER, MAIN_TRIG_CURR,
    MAIN_RESET,        MAIN_EVENT_STATUS, MAIN_QUIT};
constexpr int kGreenWhenOn[] = {MAIN_OUTPUT, MAIN_CV_LAMP, MAIN_CC_LAMP};
constexpr int kUntabbed[] = {MAIN_HEADER_RULE, MAIN_BRAND, MAIN_PRODUCT};
constexpr int kEntries[] = {MAIN_VOLT, MAIN_CURR, MAIN_OVP};

// A failed query shows a blank, so whatever is left in the buffer never reaches the panel.
void showQueryText(int control, ViStatus status, const char* text) {
    ResetTextBox(mainPanel, control, status < 0 ? kNoReply : text);
}

void setColours() {
    for (int control : kGreenWhenOn) SetCtrlAttribute(mainPanel, control, ATTR_ON_COLOR, VAL_GREEN);
    for (int control : kUntabbed) SetCtrlAttribute(mainPanel, control, ATTR_CTRL_TAB_POSITION, 0);
    for (int control : kEntries) SetCtrlAttribute(mainPanel, control, ATTR_SHOW_INCDEC_ARROWS, 0);
    for (int control : kCommandButtons) SetCtrlAttribute(mainPanel, control, ATTR_CMD_BUTTON_COLOR, VAL_BLUE);
    for (int control : kCommandButtons) SetCtrlAttribute(mainPanel, control, ATTR_LABEL_COLOR, VAL_WHITE);
}

void showRevisions() {
    char line[512] = "";
    const ViStatus status = supply().revisions(line, sizeof line);
    showQueryText(MAIN_REVISIONS, status, line);
}

void showIdentity() {
    char identity[512] = "";
    const ViStatus status = supply().identity(identity, sizeof identity);
    showQueryText(MAIN_IDENTITY, status, identity);
}

void showSoftLimits() {
    char volts[64] = "", amps[64] = "";
    // One size and one status serve both texts: the buffers must stay equally long, and a failure
    // blanks both boxes.
    const ViStatus status = supply().softLimits(volts, amps, sizeof volts);
    showQueryText(MAIN_SOFT_VOLT_LIMIT, status, volts);
    showQueryText(MAIN_SOFT_CURR_LIMIT, status, amps);
}

void readRatings() {
    // Only a negative status is a failure; both ratings then become 1.0, even if the query had
    // filled one of them.
    if (supply().ratings(&maxVolt, &maxCurr) < 0) maxVolt = maxCurr = kFallbackRating;
}

void setEntryLimits() {
    limitEntry(mainPanel, MAIN_VOLT, "volt");
    limitEntry(mainPanel, MAIN_CURR, "curr");
    limitEntry(mainPanel, MAIN_OVP, "ovp");
}

void showSettings() {
    // The read must come first: it updates the shared values, which the next call copies into the
    // entries.
    supply().readSettings();
    showSettingEntries();
}

void showOutput() {
    // A failed query is shown as off.
    if (supply().outputState(&outputState) < 0) outputState = 0;
    SetCtrlVal(mainPanel, MAIN_OUTPUT, outputState);
}

void readAveraging() {
    averageCount = supply().averaging();
    SetCtrlVal(mainPanel, MAIN_AVERAGE, averageCount);
}

void setStartValues() {
    voltTrigArmed = 0;
    currTrigArmed = 0;
    measurementsOn = 1;
    readingStep = 0;
    pulseLevel1 = 0.0;
    pulseLevel2 = 0.0;
    pulseInterval = 1.0;
}

}  // namespace

void populateMainPanel() {
    setColours();
    showRevisions();
    showIdentity();
    supply().showFirstOutcome();
    showSoftLimits();
    readRatings();
    setEntryLimits();
    showSettings();
    showOutput();
    readAveraging();
    setStartValues();
    resetReadouts();
}

// Leaves out setStartValues, so armed triggers, pulse levels and the measurements switch survive a
// reconnect. Identity, ratings and limits are not asked again, since the same resource is
// reopened.
void refillFromSupply() {
    showSettings();
    showOutput();
    readAveraging();
}

void setButtonArmed(int panel, int control, int colour) {
    SetCtrlAttribute(panel, control, ATTR_CMD_BUTTON_COLOR, colour);
    SetCtrlAttribute(panel, control, ATTR_LABEL_COLOR, VAL_BLACK);
}
