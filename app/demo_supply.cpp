/*
 * Stands in for an instrument behind the Supply interface, so callbacks run the same code with or
 * without one attached. Queries answer from the constants below, while reset, trigger and ramp
 * calls write straight to the shared settings in app_state. Each reading tick then shows those
 * settings as measured values, which closes the loop from command to display. Commands whose
 * effect the callbacks have already stored are empty here.
 */
#include "demo_supply.h"

#include "app_state.h"
#include "main_panel_controls.h"
#include "programmed_settings.h"
#include "reading_feed.h"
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
constexpr char kDemoRegister[] = "00";
constexpr double kDemoMaxVolt = 100.0, kDemoMaxCurr = 150.0;
constexpr double kDemoVolt = 0.0, kDemoCurr = 150.0, kDemoOvp = 105.0;

// Cuts a figure that does not fit and still terminates it, given a size of at least 1; success is
// returned even then.
ViStatus builtIn(char* text, std::size_t size, const char* figure) {
    std::snprintf(text, size, "%s", figure);
    return VI_SUCCESS;
}

class DemoSupply final : public Supply {
public:
    ViStatus identity(char* text, std::size_t size) override { return builtIn(text, size, kDemoIdentity); }
    ViStatus revisions(char* text, std::size_t size) override { return builtIn(text, size, kDemoRevisions); }

    void showFirstOutcome() override {
        errorCode = 0;
        ResetTextBox(mainPanel, MAIN_STATUS_BYTE, kDemoStatus);
        ResetTextBox(mainPanel, MAIN_ERROR, kDemoError);
    }

    // Shown only: voltLimit and currLimit keep what they held.
    ViStatus softLimits(char* voltText, char* currText, std::size_t size) override {
        builtIn(voltText, size, kDemoVoltLimit);
        return builtIn(currText, size, kDemoCurrLimit);
    }

    ViStatus ratings(double* volts, double* amps) override {
        *volts = kDemoMaxVolt;
        *amps = kDemoMaxCurr;
        return VI_SUCCESS;
    }

    void readSettings() override {
        voltSetting = kDemoVolt;
        currSetting = kDemoCurr;
        ovpSetting = kDemoOvp;
    }

    // Within this class the name outputState means this method and hides the global variable, so
    // the state leaves only through the pointer.
    ViStatus outputState(unsigned short* state) override {
        *state = 1;
        return VI_SUCCESS;
    }

    short averaging() override { return 1; }

    bool readyForCommand() override { return true; }

    // The program's own copies are all there is: the callbacks already
    // changed them.
    void program(Setting, double) override {}
    void setOutput(unsigned short) override {}
    void setAveraging(short) override {}

    // Loads the power-on values, not the figures readSettings() gives: while all three are still
    // 0.0, a reset sets voltage, current and OVP to 0.0.
    void reset() override {
        voltSetting = pwrOnVolt;
        currSetting = pwrOnCurr;
        ovpSetting = pwrOnOvp;
    }

    void presetLevel(Setting, double) override {}

    // With volts armed at 12.0 and amps not armed, voltSetting becomes 12.0 and currSetting stays.
    // The program's armed flags are not cleared here.
    void fireTrigger(ViInt16, TriggeredLevel volts, TriggeredLevel amps) override {
        if (volts.armed) voltSetting = volts.level;
        if (amps.armed) currSetting = amps.level;
    }

    void armRamp(Setting, double, double) override {}
    // A ramp ends at once.
    void startRamp(Setting setting, double target, double) override { settingValue(setting) = target; }
    void abortTrigger() override {}

    bool voltsBeforePulse(double*) override { return false; }

    // The pulse shows as the measured voltage.
    void pulseTo(double volts) override {
        char text[64];
        std::snprintf(text, sizeof text, "%3.2f", volts);
        ResetTextBox(mainPanel, MAIN_MEAS_VOLT, text);
    }

    // pulseTo() never touches voltSetting, so there is no setting to restore.
    void endPulse(double) override {}

    void powerOnSettings(double* volts, double* amps, double* ovp) override {
        *volts = 0.0;
        *amps = maxCurr;
        *ovp = maxVolt;
    }

    void storePowerOn(double, double, double) override {}
    void storeSoftLimits(double*, double*) override {}

    ViStatus statusRegister(StatusRegister, ViUInt8*, char text[]) override {
        // kDemoRegister is an array and not a pointer so that sizeof gives 3, two digits and the
        // terminator; the caller's buffer must hold that many. The numeric value is left
        // unwritten.
        std::snprintf(text, sizeof kDemoRegister, "%s", kDemoRegister);
        return VI_SUCCESS;
    }

    // With bit 0x40 clear, the event panel shows normal mode.
    void protectionEnable(unsigned char* value) override { *value = 0; }
    // False makes EventEnable leave the delay box as it was loaded.
    bool protectionDelay(double*) override { return false; }
    void selectProtectionMode(ProtectionMode) override {}
    void setProtectionDelay(double) override {}

    // The readings echo the programmed values, in constant-voltage mode.
    void readingTick() override {
        showReading(Readout::Voltage, voltSetting);
        showReading(Readout::Current, currSetting);
        showModeLamps(false);
        noteMode(false);
        noteReadings(voltSetting, currSetting);
    }

    ViSession profileSession() override { return VI_NULL; }
    bool runsProfiles() override { return false; }
    void close() override {}
};

}  // namespace

// Built on the first call and kept until the program ends. It has no data members, so resetting
// app_state resets it too.
Supply& demoSupply() {
    static DemoSupply supply;
    return supply;
}
