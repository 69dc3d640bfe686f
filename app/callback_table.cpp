#include "callbacks.h"

#include "toolkit.h"

namespace {

const TkCallbackEntry kCallbacks[] = {
    {"userIF", userIF},
    {"userOk", userOk},
    {"Quit", Quit},
    {"ProgramVolt", ProgramVolt},
    {"ProgramCurr", ProgramCurr},
    {"ProgramOVP", ProgramOVP},
    {"Output", Output},
    {"average", average},
    {"polling", polling},
    {"InstrReset", InstrReset},
    {"Timer", Timer},
    {"TrigVoltSetup", TrigVoltSetup},
    {"TrigCurrSetup", TrigCurrSetup},
    {"TrigVoltCurr", TrigVoltCurr},
    {"RampVoltSetup", RampVoltSetup},
    {"RampCurrSetup", RampCurrSetup},
    {"RampTrig", RampTrig},
    {"AbortTrigger", AbortTrigger},
    {"VoltRampOk", VoltRampOk},
    {"CurrRampOk", CurrRampOk},
    {"VoltRampCancel", VoltRampCancel},
    {"CurrRampCancel", CurrRampCancel},
    {"VoltRampVolt", VoltRampVolt},
    {"VoltRampTime", VoltRampTime},
    {"VoltRampTrig", VoltRampTrig},
    {"CurrRampCurr", CurrRampCurr},
    {"CurrRampTime", CurrRampTime},
    {"CurrRampTrigEnable", CurrRampTrigEnable},
    {"Pulse", Pulse},
    {"pulseVoltLevel1", pulseVoltLevel1},
    {"pulseVoltLevel2", pulseVoltLevel2},
    {"pulseTime", pulseTime},
    {"PulseStart", PulseStart},
    {"PulseTimer", PulseTimer},
    {"PulseQuit", PulseQuit},
    {"PowerOn", PowerOn},
    {"PwrOnVolt", PwrOnVolt},
    {"PwrOnCurr", PwrOnCurr},
    {"PwrOnOvp", PwrOnOvp},
    {"PwrOnOk", PwrOnOk},
    {"PwrOnCancel", PwrOnCancel},
    {"PrgmLimits", PrgmLimits},
    {"SoftVoltLimit", SoftVoltLimit},
    {"SoftCurrLimit", SoftCurrLimit},
    {"SoftOk", SoftOk},
    {"SoftCancel", SoftCancel},
    {"EventEnable", EventEnable},
    {"eventNorm", eventNorm},
    {"eventVolt", eventVolt},
    {"eventCurr", eventCurr},
    {"protDelay", protDelay},
    {"eventQuit", eventQuit},
};

}  // namespace

void registerAppCallbacks() { RegisterCallbacks(kCallbacks, static_cast<int>(sizeof kCallbacks / sizeof kCallbacks[0])); }
