/*
 * Turns the operations of the supply interface into driver calls on the live session, which vi()
 * fetches anew for each call, so a closed or reopened link counts from the next call on. Ordinary
 * exchanges pass their status through reported(), which refreshes the outcome display and returns
 * the status unchanged; some operations refresh it once after a group of calls, and the pulse
 * calls skip it. The object holds no data of its own: soft limits go to shared program variables,
 * and changes the supply makes by itself are handed to followSupplyChange, so later read-backs
 * update the panel.
 */
#include "live_supply.h"

#include "app_state.h"
#include "command_outcome.h"
#include "link_state.h"
#include "live_session.h"
#include "programmed_settings.h"
#include "reading_timer.h"

#include <cmath>
#include <cstdio>

namespace {

using RegisterQuery = ViStatus (*)(ViSession, ViUInt8*, ViChar[]);

// Indexed by StatusRegister.
const RegisterQuery kRegisterQueries[] = {
    KORVEL_StandEventQuery,      KORVEL_StandEventEnableQuery, KORVEL_ProtEventQuery,
    KORVEL_ProtEventEnableQuery, KORVEL_ProtCondQuery,         KORVEL_ServiceReqEnableQuery,
};

// Callers treat anything but Voltage as the current, Ovp included, so only Voltage or Current may
// be passed to them.
bool isVoltage(Setting setting) { return setting == Setting::Voltage; }

class LiveSupply final : public Supply {
public:
    ViStatus identity(char* text, std::size_t) override { return reported(KORVEL_idQuery(vi(), text)); }

    ViStatus revisions(char* text, std::size_t size) override {
        char driverRevision[256] = "", firmwareRevision[256] = "";
        const ViStatus status = KORVEL_revisionQuery(vi(), driverRevision, firmwareRevision);
        // Two revisions of up to 255 characters each need not both fit; the
        // line is then cut at the buffer's end, never overrun.
        std::snprintf(text, size, "Driver Revision: %s  Firmware Revision: %s", driverRevision, firmwareRevision);
        return reported(status);
    }

    // Each exchange reports its own outcome.
    void showFirstOutcome() override {}

    // The numbers stay in the shared voltLimit and currLimit for the soft-limit dialog; the texts
    // are written only on success, 12.5 as "12.50".
    ViStatus softLimits(char* voltText, char* currText, std::size_t size) override {
        const ViStatus status = KORVEL_SoftLimitsQuery(vi(), &voltLimit, &currLimit);
        if (status >= 0) {
            std::snprintf(voltText, size, "%3.2f", voltLimit);
            std::snprintf(currText, size, "%3.2f", currLimit);
        }
        return reported(status);
    }

    ViStatus ratings(double* volts, double* amps) override { return reported(KORVEL_ModelQuery(vi(), volts, amps)); }

    void readSettings() override { readSettingsBack(); }

    ViStatus outputState(unsigned short* state) override { return reported(KORVEL_OutStateQuery(vi(), state)); }

    // The voltage's count wins when the supply holds two different ones.
    short averaging() override {
        // With 4 for the voltage and 2 for the current, 4 is sent to the current and returned. A
        // failed current query counts as 1, so a voltage count of 4 is sent then too, while a
        // count of 1 sends nothing.
        ViInt16 count = 1;
        if (KORVEL_measVoltAveQuery(vi(), &count) < 0) return 1;
        ViInt16 currentCount = 1;
        if (KORVEL_measCurrAveQuery(vi(), &currentCount) < 0) currentCount = 1;
        errorStatus();
        if (currentCount != count) reported(KORVEL_ConfigCurrAve(vi(), count));
        return count;
    }

    // linkUp also takes a pending Disconnect. When the link is not up, the refresh lets the error
    // box say why the command was not sent.
    bool readyForCommand() override {
        if (linkUp()) return true;
        errorStatus();
        return false;
    }

    void program(Setting setting, double value) override { reported(sendSetting(setting, value)); }
    void setOutput(unsigned short state) override { reported(KORVEL_OutState(vi(), state)); }

    void setAveraging(short count) override {
        reported(KORVEL_ConfigVoltAve(vi(), count));
        reported(KORVEL_ConfigCurrAve(vi(), count));
    }

    // The reset may change what the supply holds, so the settings are read back last; that also
    // ends any following of a ramp or trigger.
    void reset() override {
        reported(KORVEL_reset(vi()));
        reported(KORVEL_clear(vi()));
        readSettingsBack();
    }

    void presetLevel(Setting setting, double level) override {
        reported(isVoltage(setting) ? KORVEL_ConfigDCVolt(vi(), level) : KORVEL_ConfigDCCurr(vi(), level));
    }

    // The trigger makes the supply move to the armed levels without a new entry on the panel, so
    // each armed setting is followed to its level; one that is not armed is left alone.
    void fireTrigger(ViInt16 kind, TriggeredLevel volts, TriggeredLevel amps) override {
        KORVEL_SendSWTrigger(vi(), kind);
        if (volts.armed) followSupplyChange(Setting::Voltage, volts.level);
        if (amps.armed) followSupplyChange(Setting::Current, amps.level);
        errorStatus();
    }

    // Only prepares the ramp: nothing is followed until fireTrigger starts it.
    void armRamp(Setting setting, double target, double seconds) override {
        reported(isVoltage(setting) ? KORVEL_ConfigDCVRamp(vi(), target, seconds)
                                    : KORVEL_ConfigDCCRamp(vi(), target, seconds));
    }

    void startRamp(Setting setting, double target, double seconds) override {
        if (isVoltage(setting))
            KORVEL_GenerateDCVRamp(vi(), target, seconds);
        else
            KORVEL_GenerateDCCRamp(vi(), target, seconds);
        // While a ramp to 10 is followed, every successful read-back, say 4.2, replaces the
        // panel's figure, until one lies within 1e-8 of 10. Without this, read-backs within the 5
        // % band would leave the old figure standing.
        followSupplyChange(setting, target);
        errorStatus();
    }

    // A NaN target counts as reached at the first successful read-back, so that value is taken
    // over whatever it is, and the following ends there.
    void abortTrigger() override {
        KORVEL_AbortTrigger(vi());
        // A ramp under way stops where it has got to: read once as it is.
        followSupplyChange(Setting::Voltage, std::nan(""));
        followSupplyChange(Setting::Current, std::nan(""));
        errorStatus();
    }

    bool voltsBeforePulse(double* volts) override { return KORVEL_OutputVoltQuery(vi(), volts) >= 0; }
    // The pulse runs without the outcome boxes: one exchange per tick.
    void pulseTo(double volts) override { KORVEL_GenerateDCVolt(vi(), volts); }
    void endPulse(double volts) override { KORVEL_GenerateDCVolt(vi(), volts); }

    void powerOnSettings(double* volts, double* amps, double* ovp) override {
        reported(KORVEL_PowerOnQuery(vi(), volts, amps, ovp));
    }

    // The driver adds the calibration access code itself.
    void storePowerOn(double volts, double amps, double ovp) override {
        reported(KORVEL_ConfigPowerOn(vi(), volts, amps, ovp));
        // Each setting is read back and sent again if it has moved away from the panel's figure:
        // with 10 on the panel and 5 read back, 10 exceeds 5.25, so 10 goes out again.
        resendSettingsAwayFromSupply();
    }

    // The supply may clamp or refuse a limit: what it holds comes back.
    void storeSoftLimits(double* volts, double* amps) override {
        reported(KORVEL_ConfigSoftLimits(vi(), *volts, *amps));
        reported(KORVEL_SoftLimitsQuery(vi(), volts, amps));
    }

    // The enum value indexes the table unchecked, so a new StatusRegister value needs its query at
    // the same position.
    ViStatus statusRegister(StatusRegister which, ViUInt8* value, char text[]) override {
        return reported(kRegisterQueries[static_cast<int>(which)](vi(), value, text));
    }

    void protectionEnable(unsigned char* value) override {
        char text[512];
        reported(KORVEL_ProtEventEnableQuery(vi(), value, text));
    }

    // A failed query gives 0 seconds and still returns true, so the caller learns of the failure
    // only through the outcome display.
    bool protectionDelay(double* seconds) override {
        if (KORVEL_protDelayQuery(vi(), seconds) < 0) *seconds = 0.0;
        errorStatus();
        return true;
    }

    // The service-request flag 0 leaves the service request enable register alone.
    void selectProtectionMode(ProtectionMode mode) override {
        switch (mode) {
            case ProtectionMode::Normal: reported(KORVEL_NormalMode(vi())); break;
            case ProtectionMode::Voltage: reported(KORVEL_VoltMode(vi(), 0)); break;
            case ProtectionMode::Current: reported(KORVEL_CurrMode(vi(), 0)); break;
        }
    }

    void setProtectionDelay(double seconds) override { reported(KORVEL_ConfigProtDelay(vi(), seconds)); }

    void readingTick() override { liveReadingTick(); }

    ViSession profileSession() override { return liveSession(); }
    bool runsProfiles() override { return true; }
    void close() override { closeLiveSession(); }

private:
    static ViSession vi() { return liveSession(); }

    // The command outcome follows every exchange made for the operator.
    static ViStatus reported(ViStatus status) {
        // The driver call is the argument, so it has finished by the time this line refreshes the
        // display.
        errorStatus();
        return status;
    }
};

}  // namespace

Supply& liveSupply() {
    // Built at the first call and kept until the program ends, so the reference stays valid across
    // reconnects.
    static LiveSupply supply;
    return supply;
}
