#include "main_panel.h"

#include "app_state.h"
#include "korvel.h"
#include "link_state.h"
#include "programmed_settings.h"
#include "readouts.h"
#include "toolkit.h"

#include <cstdio>

namespace {

// What the panel shows when no supply is attached.
constexpr const char* kDemoIdentity = "Valdring, QRV100-150, SN123456, 1.01, 1.01";
constexpr const char* kDemoRevisions = "Driver: Rev 1.01, 10/2001, CVI 6.0 Firmware: 1.01";
constexpr const char* kDemoVoltLimit = "100.0";
constexpr const char* kDemoCurrLimit = "150.0";
constexpr const char* kDemoError = "0, No Error";
constexpr const char* kDemoStatus = "00";
constexpr double kDemoMaxVolt = 100.0, kDemoMaxCurr = 150.0;
constexpr double kDemoVolt = 0.0, kDemoCurr = 150.0, kDemoOvp = 105.0;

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
    if (demoMode()) {
        ResetTextBox(mainPanel, MAIN_REVISIONS, kDemoRevisions);
        return;
    }
    char driverRevision[256] = "", firmwareRevision[256] = "";
    const ViStatus status = KORVEL_revisionQuery(instrSession, driverRevision, firmwareRevision);
    // Two revisions of up to 255 characters each need not both fit; the line
    // is then cut at the buffer's end, never overrun.
    const int length = std::snprintf(textBuffer, sizeof textBuffer, "Driver Revision: %s  Firmware Revision: %s",
                                     driverRevision, firmwareRevision);
    (void)length;
    showQueryText(MAIN_REVISIONS, status, textBuffer);
    errorStatus();
}

void showIdentity() {
    if (demoMode()) {
        ResetTextBox(mainPanel, MAIN_IDENTITY, kDemoIdentity);
        return;
    }
    const ViStatus status = KORVEL_idQuery(instrSession, textBuffer);
    showQueryText(MAIN_IDENTITY, status, textBuffer);
    errorStatus();
}

void showDemoStatus() {
    errorCode = 0;
    ResetTextBox(mainPanel, MAIN_STATUS_BYTE, kDemoStatus);
    ResetTextBox(mainPanel, MAIN_ERROR, kDemoError);
}

void showSoftLimits() {
    if (demoMode()) {
        ResetTextBox(mainPanel, MAIN_SOFT_VOLT_LIMIT, kDemoVoltLimit);
        ResetTextBox(mainPanel, MAIN_SOFT_CURR_LIMIT, kDemoCurrLimit);
        return;
    }
    if (KORVEL_SoftLimitsQuery(instrSession, &voltLimit, &currLimit) < 0) {
        ResetTextBox(mainPanel, MAIN_SOFT_VOLT_LIMIT, kNoReply);
        ResetTextBox(mainPanel, MAIN_SOFT_CURR_LIMIT, kNoReply);
    } else {
        std::snprintf(textBuffer, sizeof textBuffer, "%3.2f", voltLimit);
        ResetTextBox(mainPanel, MAIN_SOFT_VOLT_LIMIT, textBuffer);
        std::snprintf(textBuffer, sizeof textBuffer, "%3.2f", currLimit);
        ResetTextBox(mainPanel, MAIN_SOFT_CURR_LIMIT, textBuffer);
    }
    errorStatus();
}

void readRatings() {
    if (demoMode()) {
        maxVolt = kDemoMaxVolt;
        maxCurr = kDemoMaxCurr;
        return;
    }
    if (KORVEL_ModelQuery(instrSession, &maxVolt, &maxCurr) < 0) maxVolt = maxCurr = kFallbackRating;
    errorStatus();
}

void setEntryLimits() {
    SetCtrlAttribute(mainPanel, MAIN_VOLT, ATTR_MAX_VALUE, maxVolt);
    SetCtrlAttribute(mainPanel, MAIN_CURR, ATTR_MAX_VALUE, maxCurr);
    SetCtrlAttribute(mainPanel, MAIN_OVP, ATTR_MAX_VALUE, kOvpHeadroom * maxVolt);
    for (int control : kEntries) SetCtrlAttribute(mainPanel, control, ATTR_MIN_VALUE, 0.0);
}

void showSettings() {
    if (demoMode()) {
        voltSetting = kDemoVolt;
        currSetting = kDemoCurr;
        ovpSetting = kDemoOvp;
    } else {
        readSettingsBack();
    }
    showSettingEntries();
}

void showOutput() {
    if (demoMode()) {
        outputState = 1;
    } else {
        if (KORVEL_OutStateQuery(instrSession, &outputState) < 0) outputState = 0;
        errorStatus();
    }
    SetCtrlVal(mainPanel, MAIN_OUTPUT, outputState);
}

// The panel has one averaging count for both measurements; the voltage's
// count wins when the supply holds two different ones.
void readAveraging() {
    if (demoMode()) {
        averageCount = 1;
    } else if (KORVEL_measVoltAveQuery(instrSession, &averageCount) < 0) {
        averageCount = 1;
    } else {
        ViInt16 currentCount = 1;
        if (KORVEL_measCurrAveQuery(instrSession, &currentCount) < 0) currentCount = 1;
        errorStatus();
        if (currentCount != averageCount) {
            KORVEL_ConfigCurrAve(instrSession, averageCount);
            errorStatus();
        }
    }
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
    if (demoMode()) showDemoStatus();
    showSoftLimits();
    readRatings();
    setEntryLimits();
    showSettings();
    showOutput();
    readAveraging();
    setStartValues();
    resetReadouts();
}

void refillFromSupply() {
    showSettings();
    showOutput();
    readAveraging();
}

// Every command is followed by this, so a command the lost link kept from
// the supply says so here.
int errorStatus() {
    if (!linkUp()) {
        ResetTextBox(mainPanel, MAIN_ERROR, notSentText());
        return 0;
    }
    if (measurementsOn == 1) {
        const ViStatus status = KORVEL_StatusByteQuery(instrSession, &statusByte, textBuffer);
        noteExchange(status);
        showQueryText(MAIN_STATUS_BYTE, status, textBuffer);
        if (!linkUp()) {
            ResetTextBox(mainPanel, MAIN_ERROR, notSentText());
            return 0;
        }
    }
    const ViStatus status = KORVEL_errorQuery(instrSession, &errorCode, textBuffer);
    noteExchange(status);
    showQueryText(MAIN_ERROR, status, textBuffer);
    return 0;
}

void setButtonArmed(int panel, int control, int colour) {
    SetCtrlAttribute(panel, control, ATTR_CMD_BUTTON_COLOR, colour);
    SetCtrlAttribute(panel, control, ATTR_LABEL_COLOR, VAL_BLACK);
}
