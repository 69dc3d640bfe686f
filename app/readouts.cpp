/*
 * Tracks for each readout whether its value is held and when it was last read well, and turns that
 * into greyed controls and an age line. The show functions write values or lamps and update the
 * state; the greying waits for refreshReadouts, which belongs after them in a tick. That function
 * compares the state with what was last sent to the panel, so an unchanged tick touches no
 * control.
 */
#include "readouts.h"

#include "app_state.h"
#include "main_panel_controls.h"
#include "toolkit.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// held is the wanted state, dimShown what the controls were last told; lastGood means something
// only once everRead is true.
struct ReadoutState {
    const char* name;
    bool held = false;
    bool dimShown = false;
    bool everRead = false;
    Clock::time_point lastGood{};
};

// Indexed by Readout.
ReadoutState readouts[] = {{"voltage"}, {"current"}, {"CV/CC"}};
char ageShown[200] = "";

ReadoutState& stateOf(Readout readout) { return readouts[static_cast<int>(readout)]; }

void fresh(Readout readout) {
    ReadoutState& r = stateOf(readout);
    r.held = false;
    r.everRead = true;
    r.lastGood = Clock::now();
}

void dim(int control, bool on) { SetCtrlAttribute(mainPanel, control, ATTR_DIMMED, on ? 1 : 0); }

void applyDim(Readout readout) {
    ReadoutState& r = stateOf(readout);
    // Only a difference reaches the toolkit; resetReadouts and forgetShownDims force one by
    // setting dimShown opposite to held.
    if (r.held == r.dimShown) return;
    r.dimShown = r.held;
    switch (readout) {
        case Readout::Voltage: dim(MAIN_MEAS_VOLT, r.held); break;
        case Readout::Current: dim(MAIN_MEAS_CURR, r.held); break;
        case Readout::Mode:
            dim(MAIN_CV_LAMP, r.held);
            dim(MAIN_CC_LAMP, r.held);
            break;
    }
}

// "Held: voltage 8 s old, current 7 s old, CV/CC no reading yet".
void ageText(char* out, std::size_t size) {
    out[0] = '\0';
    const auto now = Clock::now();
    std::size_t used = 0;
    for (const ReadoutState& r : readouts) {
        if (!r.held) continue;
        char part[64];
        if (r.everRead) {
            // Whole seconds, rounded down (8.9 s shows as 8), so the line does not change on every
            // tick.
            const long seconds =
                static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - r.lastGood).count());
            std::snprintf(part, sizeof part, "%s %s %ld s old", used == 0 ? "Held:" : ",", r.name, seconds);
        } else {
            std::snprintf(part, sizeof part, "%s %s no reading yet", used == 0 ? "Held:" : ",", r.name);
        }
        const int n = std::snprintf(out + used, size - used, "%s", part);
        // A part that does not fit ends the line. used thus stays below size, and size - used
        // cannot wrap round.
        if (n < 0 || static_cast<std::size_t>(n) >= size - used) break;
        used += static_cast<std::size_t>(n);
    }
}

}  // namespace

void formatReading(double value, char* out, std::size_t size) {
    if (std::isfinite(value) && std::fabs(value) >= 1e8) {
        char text[40];
        std::snprintf(text, sizeof text, "%.1e", value);
        char* e = std::strchr(text, 'e');
        if (e != nullptr) {
            // atoi reads past the plus sign and leading zero, so "1.0e+08" becomes "1.0e8" and
            // "1.0e+308" becomes "1.0e308".
            const int exponent = std::atoi(e + 1);
            std::snprintf(e, sizeof text - static_cast<std::size_t>(e - text), "e%d", exponent);
        }
        std::snprintf(out, size, "%s", text);
        return;
    }
    std::snprintf(out, size, "%3.2f", value);
}

void resetReadouts() {
    for (ReadoutState& r : readouts) {
        r.held = false;
        r.everRead = false;
    }
    for (Readout readout : {Readout::Voltage, Readout::Current, Readout::Mode}) {
        stateOf(readout).dimShown = true;  // so that the next refresh undims for certain
        applyDim(readout);
    }
    // Emptied together with the box; otherwise refreshReadouts could take an old text as still
    // shown and skip it.
    ageShown[0] = '\0';
    if (mainPanel > 0) ResetTextBox(mainPanel, MAIN_READING_AGE, "");
}

void showReading(Readout readout, double value) {
    char text[64];
    formatReading(value, text, sizeof text);
    ResetTextBox(mainPanel, readout == Readout::Voltage ? MAIN_MEAS_VOLT : MAIN_MEAS_CURR, text);
    fresh(readout);
}

void showModeLamps(bool constantCurrent) {
    SetCtrlVal(mainPanel, MAIN_CV_LAMP, constantCurrent ? 0 : 1);
    SetCtrlVal(mainPanel, MAIN_CC_LAMP, constantCurrent ? 1 : 0);
    fresh(Readout::Mode);
}

void showFailedRead(Readout readout) {
    if (readout != Readout::Mode)
        ResetTextBox(mainPanel, readout == Readout::Voltage ? MAIN_MEAS_VOLT : MAIN_MEAS_CURR, "0.0");
    // lastGood stays as it is, so the age counts from the last good read, not from this failure.
    stateOf(readout).held = true;
}

void holdReadouts() {
    for (ReadoutState& r : readouts) r.held = true;
}

void refreshReadouts() {
    for (Readout readout : {Readout::Voltage, Readout::Current, Readout::Mode}) applyDim(readout);
    char text[sizeof ageShown];
    ageText(text, sizeof text);
    if (std::strcmp(text, ageShown) == 0) return;
    std::snprintf(ageShown, sizeof ageShown, "%s", text);
    ResetTextBox(mainPanel, MAIN_READING_AGE, ageShown);
}

void forgetShownDims() {
    // Makes every readout differ from its held state, so the next refresh sends all the greying
    // again.
    for (ReadoutState& r : readouts) r.dimShown = !r.held;
}

bool readoutHeld(Readout readout) { return stateOf(readout).held; }
