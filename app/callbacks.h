// Every callback the panel files bind by name, grouped by the file that
// implements it.
#ifndef DOVIRAZ_CALLBACKS_H
#define DOVIRAZ_CALLBACKS_H

#define DOVIRAZ_CALLBACK(name)                                                                              \
    int name([[maybe_unused]] int panel, [[maybe_unused]] int control, [[maybe_unused]] int event,          \
             [[maybe_unused]] void* callbackData, [[maybe_unused]] int eventData1, [[maybe_unused]] int eventData2)

// startup.cpp
DOVIRAZ_CALLBACK(userIF);
DOVIRAZ_CALLBACK(userOk);
DOVIRAZ_CALLBACK(Quit);

// main_panel.cpp
DOVIRAZ_CALLBACK(ProgramVolt);
DOVIRAZ_CALLBACK(ProgramCurr);
DOVIRAZ_CALLBACK(ProgramOVP);
DOVIRAZ_CALLBACK(Output);
DOVIRAZ_CALLBACK(average);
DOVIRAZ_CALLBACK(polling);
DOVIRAZ_CALLBACK(InstrReset);
DOVIRAZ_CALLBACK(Timer);
DOVIRAZ_CALLBACK(Disconnect);
DOVIRAZ_CALLBACK(Reconnect);

// reading_feed.cpp
DOVIRAZ_CALLBACK(LogReadings);

// triggers.cpp
DOVIRAZ_CALLBACK(TrigVoltSetup);
DOVIRAZ_CALLBACK(TrigCurrSetup);
DOVIRAZ_CALLBACK(TrigVoltCurr);
DOVIRAZ_CALLBACK(RampVoltSetup);
DOVIRAZ_CALLBACK(RampCurrSetup);
DOVIRAZ_CALLBACK(RampTrig);
DOVIRAZ_CALLBACK(AbortTrigger);
DOVIRAZ_CALLBACK(VoltRampOk);
DOVIRAZ_CALLBACK(CurrRampOk);
DOVIRAZ_CALLBACK(VoltRampCancel);
DOVIRAZ_CALLBACK(CurrRampCancel);
DOVIRAZ_CALLBACK(VoltRampVolt);
DOVIRAZ_CALLBACK(VoltRampTime);
DOVIRAZ_CALLBACK(VoltRampTrig);
DOVIRAZ_CALLBACK(CurrRampCurr);
DOVIRAZ_CALLBACK(CurrRampTime);
DOVIRAZ_CALLBACK(CurrRampTrigEnable);

// pulse.cpp
DOVIRAZ_CALLBACK(Pulse);
DOVIRAZ_CALLBACK(pulseVoltLevel1);
DOVIRAZ_CALLBACK(pulseVoltLevel2);
DOVIRAZ_CALLBACK(pulseTime);
DOVIRAZ_CALLBACK(PulseStart);
DOVIRAZ_CALLBACK(PulseTimer);
DOVIRAZ_CALLBACK(PulseQuit);

// power_on.cpp
DOVIRAZ_CALLBACK(PowerOn);
DOVIRAZ_CALLBACK(PwrOnVolt);
DOVIRAZ_CALLBACK(PwrOnCurr);
DOVIRAZ_CALLBACK(PwrOnOvp);
DOVIRAZ_CALLBACK(PwrOnOk);
DOVIRAZ_CALLBACK(PwrOnCancel);
DOVIRAZ_CALLBACK(PrgmLimits);
DOVIRAZ_CALLBACK(SoftVoltLimit);
DOVIRAZ_CALLBACK(SoftCurrLimit);
DOVIRAZ_CALLBACK(SoftOk);
DOVIRAZ_CALLBACK(SoftCancel);

// event_status.cpp
DOVIRAZ_CALLBACK(EventEnable);
DOVIRAZ_CALLBACK(eventNorm);
DOVIRAZ_CALLBACK(eventVolt);
DOVIRAZ_CALLBACK(eventCurr);
DOVIRAZ_CALLBACK(protDelay);
DOVIRAZ_CALLBACK(eventQuit);

// traffic.cpp
DOVIRAZ_CALLBACK(TrafficView);
DOVIRAZ_CALLBACK(TrafficTimer);
DOVIRAZ_CALLBACK(TrafficFilter);
DOVIRAZ_CALLBACK(TrafficPause);
DOVIRAZ_CALLBACK(TrafficClear);
DOVIRAZ_CALLBACK(TrafficSave);
DOVIRAZ_CALLBACK(TrafficClose);

// Registers all of them with the toolkit; call before loading panels.
void registerAppCallbacks();

#endif
