// The strip chart gets a point whenever a voltage or current reading comes
// (with the other quantity's latest value); the log gets one row per
// reading. Both run on the program's thread between two ticks and cost a
// hand-over to the window and, for the log, one write.
#include "reading_feed.h"

#include "app_state.h"
#include "callbacks.h"
#include "file_popup.h"
#include "main_panel.h"
#include "readings_log.h"
#include "strip_chart.h"
#include "toolkit.h"

#include <sys/stat.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

double latestVolts = std::numeric_limits<double>::quiet_NaN();
double latestAmps = std::numeric_limits<double>::quiet_NaN();
int mode = STRIP_MODE_UNKNOWN;
ReadingsLog readingsLog;
constexpr const char* kStartLoggingText = "Log Readings...";

// Where the log's file dialog opens: the documents folder, else the home
// folder, not wherever the program happened to be started.
std::string logFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return "";
    const std::string documents = std::string(home) + "/Documents";
    struct stat st {};
    if (::stat(documents.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return documents;
    return home;
}

const char* modeText() { return mode == STRIP_MODE_CC ? "CC" : mode == STRIP_MODE_CV ? "CV" : ""; }

void showLogState(const std::string& text) { ResetTextBox(mainPanel, MAIN_LOG_STATE, text.c_str()); }

// The button says what pressing it does next.
void showLogging(bool on) {
    if (on)
        setButtonArmed(mainPanel, MAIN_LOG, VAL_GREEN);
    else {
        SetCtrlAttribute(mainPanel, MAIN_LOG, ATTR_CMD_BUTTON_COLOR, VAL_BLUE);
        SetCtrlAttribute(mainPanel, MAIN_LOG, ATTR_LABEL_COLOR, VAL_WHITE);
    }
    SetCtrlAttribute(mainPanel, MAIN_LOG, ATTR_LABEL_TEXT, on ? "Stop logging" : kStartLoggingText);
}

// Never silently: the panel says the log stopped and why.
void logStopped() {
    showLogging(false);
    showLogState("Logging stopped: " + readingsLog.error());
}

void logRow(Reading quantity, double value) {
    if (!readingsLogActive()) return;
    const bool volts = quantity == Reading::Voltage;
    if (!readingsLog.write(volts ? "voltage" : "current", value, volts ? "V" : "A", modeText())) logStopped();
}

void logMissing(Reading quantity) {
    if (!readingsLogActive()) return;
    const bool volts = quantity == Reading::Voltage;
    if (!readingsLog.writeMissing(volts ? "voltage" : "current", volts ? "V" : "A", modeText())) logStopped();
}

void plot() { PlotStripChartPoint(mainPanel, MAIN_CHART, chartClockSeconds(), latestVolts, latestAmps, mode); }

}  // namespace

void noteReading(Reading quantity, double value) {
    (quantity == Reading::Voltage ? latestVolts : latestAmps) = value;
    logRow(quantity, value);
    plot();
}

void noteFailedReading(Reading quantity) {
    (quantity == Reading::Voltage ? latestVolts : latestAmps) = std::numeric_limits<double>::quiet_NaN();
    logMissing(quantity);
    plot();
}

void noteReadingGap() {
    latestVolts = latestAmps = std::numeric_limits<double>::quiet_NaN();
    plot();
}

void noteReadings(double volts, double amps) {
    latestVolts = volts;
    logRow(Reading::Voltage, volts);
    noteReading(Reading::Current, amps);
}

void noteMode(bool constantCurrent) {
    const int now = constantCurrent ? STRIP_MODE_CC : STRIP_MODE_CV;
    if (now == mode) return;
    mode = now;
    // Before the first reading there is nothing to mark the change on.
    if (!std::isnan(latestVolts) || !std::isnan(latestAmps)) plot();
}

double chartClockSeconds() {
    static const auto kOrigin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - kOrigin).count();
}

bool readingsLogActive() { return readingsLog.active(); }

void logSequenceStep(int step) {
    if (readingsLogActive() && !readingsLog.write("step", step, "", modeText())) logStopped();
}

int LogReadings(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (readingsLogActive()) {
        readingsLog.stop();
        showLogging(false);
        showLogState("Logging stopped: " + std::to_string(readingsLog.rows()) + " rows in " + readingsLog.path());
        return 0;
    }
    char path[4096];
    const int chosen = FileSelectPopup(logFolder().c_str(), "readings.csv", "*.csv", "Log readings to", VAL_SAVE_BUTTON,
                                       path, sizeof path);
    if (chosen == TK_ERR_BAD_VALUE) {
        showLogState("Not logging: the chosen path is too long");
        return 0;
    }
    if (chosen != VAL_EXISTING_FILE_SELECTED && chosen != VAL_NEW_FILE_SELECTED) return 0;
    if (!readingsLog.start(path)) {
        showLogging(false);
        showLogState("Not logging: " + readingsLog.error());
        return 0;
    }
    showLogging(true);
    showLogState(std::string("Logging to ") + path);
    return 0;
}
