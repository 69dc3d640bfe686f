// Every callback the panel files bind by name, grouped by the file that
// implements it. Each has the toolkit's callback form (CtrlCallbackPtr) and
// an entry in the table in callback_table.cpp.
#ifndef DOVIRAZ_CALLBACKS_H
#define DOVIRAZ_CALLBACKS_H

// startup.cpp
int userIF(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int userOk(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Quit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// main_controls.cpp
int ProgramVolt(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The callback itself has to store the new value in currSetting: the demonstration supply's
// program() does nothing, and its readings echo that variable.
int ProgramCurr(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The same holds for ovpSetting, which a reset of the demonstration supply overwrites with
// pwrOnOvp.
int ProgramOVP(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// setOutput() is empty in the demonstration supply, so there a changed state exists only in the
// program's own outputState.
int Output(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int average(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int polling(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int InstrReset(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// A callback cannot run while the program's thread waits on the supply, so link_state.cpp also
// hooks requestDisconnect() to the MAIN_DISCONNECT button. That sets a flag and terminates the
// pending transfer; the program's thread then closes the session itself, in noteExchange() or
// linkUp().
int Disconnect(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// reconnectLink() opens the session without a reset, and returns false in the demonstration, when
// the open fails, or when a disconnect was requested meanwhile.
int Reconnect(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// reading_timer.cpp
int Timer(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// reading_feed.cpp
int LogReadings(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// triggers.cpp
int TrigVoltSetup(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int TrigCurrSetup(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Supply::fireTrigger() takes both levels in one call, each with its own armed flag, so a single
// trigger can move the voltage, the current or both.
int TrigVoltCurr(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int RampVoltSetup(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int RampCurrSetup(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The demonstration supply ignores the ramp time: a voltage ramp to 20.0 with a time of 5.0 reads
// 20.0 at the next reading tick.
int RampTrig(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int AbortTrigger(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int VoltRampOk(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Both ramp dialogs use the same control ids, with RAMP_OK being 5 in each, so the control
// argument alone cannot tell a current ramp from a voltage ramp.
int CurrRampOk(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int VoltRampCancel(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CurrRampCancel(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int VoltRampVolt(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int VoltRampTime(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int VoltRampTrig(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CurrRampCurr(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CurrRampTime(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CurrRampTrigEnable(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// pulse.cpp
int Pulse(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int pulseVoltLevel1(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int pulseVoltLevel2(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int pulseTime(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PulseStart(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Not to be confused with pulseTime: the table holds both, and the exact spelling, capitals
// included, becomes the registered name.
int PulseTimer(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PulseQuit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// power_on.cpp
int PowerOn(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PwrOnVolt(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PwrOnCurr(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PwrOnOvp(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// storePowerOn() is empty in the demonstration supply, so there the values live on only in
// pwrOnVolt, pwrOnCurr and pwrOnOvp, where the next reset picks them up.
int PwrOnOk(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PwrOnCancel(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PrgmLimits(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SoftVoltLimit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SoftCurrLimit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The demonstration supply leaves both limits untouched here, and its softLimits() goes on giving
// 100.0 and 150.0.
int SoftOk(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SoftCancel(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// event_status.cpp
int EventEnable(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Acts on a commit alone. It holds the timer gate while it colours the buttons, sends the mode and
// rereads the six registers, in that order, so the registers shown were read after the command.
int eventNorm(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Takes the same path as eventNorm. When the panel is next opened, a protection enable value of
// 0x42 has both 0x40 and 0x02 set, which modeButtonFor() turns into the voltage button.
int eventVolt(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Here the value to recognise is 0x41: 0x40 is set but 0x02 is clear, so modeButtonFor() picks the
// current button.
int eventCurr(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Copies the box into protDelayValue and sends it, all inside the timer gate. The registers are
// not reread afterwards.
int protDelay(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Takes the popup down but leaves the panel loaded and eventPanel set; openDialog() discards it at
// the next opening.
int eventQuit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// traffic.cpp
int TrafficView(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int TrafficTimer(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int TrafficFilter(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int TrafficPause(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int TrafficClear(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int TrafficSave(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int TrafficClose(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// Registers all of them with the toolkit; call before loading panels.
void registerAppCallbacks();

#endif
