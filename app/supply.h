// The supply as the front panel's callbacks see it: one interface, behind
// which stands either the live session or the demonstration supply. Which
// one is chosen once, at start-up, from the interface choice; no callback
// asks which mode the program runs in.
//
// Live, every exchange made for the operator is followed by the refresh of
// the status-byte and error boxes (errorStatus), so a callback never calls it
// itself. The demonstration supply has no status to refresh: those boxes
// keep the texts it showed at start.
#ifndef DOVIRAZ_SUPPLY_H
#define DOVIRAZ_SUPPLY_H

#include "korvel.h"

#include <cstddef>

// The three settings the main panel programs.
enum class Setting {
    Voltage,
    Current,
    Ovp
};

enum class ProtectionMode {
    Normal,
    Voltage,
    Current
};

// The registers the event status panel shows, in its order.
enum class StatusRegister {
    StandardEvent,
    StandardEventEnable,
    ProtectionEvent,
    ProtectionEnable,
    ProtectionCondition,
    ServiceRequestEnable
};

// One level a software trigger applies, if it was armed.
struct TriggeredLevel {
    bool armed;
    double level;
};

// Software trigger kinds: the armed voltage, current or both; a ramp.
constexpr ViInt16 kTriggerVoltage = 1, kTriggerCurrent = 2, kTriggerBoth = 3, kTriggerRamp = 4;

class Supply {
public:
    Supply() = default;
    Supply(const Supply&) = delete;
    Supply& operator=(const Supply&) = delete;
    virtual ~Supply() = default;

    // Filling the main panel. A negative status: the box shows no reply.
    virtual ViStatus identity(char* text, std::size_t size) = 0;
    virtual ViStatus revisions(char* text, std::size_t size) = 0;
    // The status-byte and error boxes before the first command.
    virtual void showFirstOutcome() = 0;
    // The soft limits as the main panel shows them (live, voltLimit and
    // currLimit take the supply's figures).
    virtual ViStatus softLimits(char* voltText, char* currText, std::size_t size) = 0;
    virtual ViStatus ratings(double* volts, double* amps) = 0;
    // voltSetting, currSetting and ovpSetting as the supply holds them.
    virtual void readSettings() = 0;
    virtual ViStatus outputState(unsigned short* state) = 0;
    // The one averaging count for both measurements.
    virtual short averaging() = 0;

    // Whether a command may go out now; false once the error box has said
    // that it was not sent.
    virtual bool readyForCommand() = 0;

    // The main panel's commands.
    virtual void program(Setting setting, double value) = 0;
    virtual void setOutput(unsigned short state) = 0;
    virtual void setAveraging(short count) = 0;
    // The supply back to its power-on settings, read back into the three.
    virtual void reset() = 0;

    // Triggers and ramps (Voltage or Current only).
    virtual void presetLevel(Setting setting, double level) = 0;
    virtual void fireTrigger(ViInt16 kind, TriggeredLevel volts, TriggeredLevel amps) = 0;
    virtual void armRamp(Setting setting, double target, double seconds) = 0;
    virtual void startRamp(Setting setting, double target, double seconds) = 0;
    virtual void abortTrigger() = 0;

    // The pulse generator: the voltage to return to (false: none known),
    // one level of the train, and the return at its end.
    virtual bool voltsBeforePulse(double* volts) = 0;
    virtual void pulseTo(double volts) = 0;
    virtual void endPulse(double volts) = 0;

    // Power-on settings and soft limits. A value the supply did not give
    // keeps what its variable held.
    virtual void powerOnSettings(double* volts, double* amps, double* ovp) = 0;
    virtual void storePowerOn(double volts, double amps, double ovp) = 0;
    // Sends the limits and takes back what the supply holds.
    virtual void storeSoftLimits(double* volts, double* amps) = 0;

    // The event status panel. protectionDelay is false when the supply has
    // no delay to show.
    virtual ViStatus statusRegister(StatusRegister which, ViUInt8* value, char text[]) = 0;
    virtual void protectionEnable(unsigned char* value) = 0;
    virtual bool protectionDelay(double* seconds) = 0;
    virtual void selectProtectionMode(ProtectionMode mode) = 0;
    virtual void setProtectionDelay(double seconds) = 0;

    // One tick of the main panel's timer while readings are on.
    virtual void readingTick() = 0;

    // The driver session a profile runs on; VI_NULL when none can run (the
    // demonstration supply, or a live link that is gone).
    virtual ViSession profileSession() = 0;
    // Whether this supply can run profiles at all (the demonstration cannot).
    virtual bool runsProfiles() = 0;

    // Gives the supply back (Quit, or a start-up that cannot go on).
    virtual void close() = 0;
};

// The supply of this run: the demonstration supply until a live one opens.
Supply& supply();

// The interface choice is no instrument.
bool demoMode();

// Start-up: the supply the operator chose, opened (live) or set up (the
// demonstration). A negative status: the live open failed, and the
// demonstration supply stays.
ViStatus openChosenSupply(const char* resource);

// Back to the demonstration supply with nothing open (program start).
void resetSupply();

#endif
