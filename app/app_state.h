// Process-wide state of the front panel, each variable owned by the file
// named beside it, and the supply every callback talks to. The program's
// thread alone touches it: the window's thread reaches only the link state's
// own atomics.
#ifndef DOVIRAZ_APP_STATE_H
#define DOVIRAZ_APP_STATE_H

#include "korvel.h"
#include "supply.h"

// Start-up and shut-down (startup.cpp)
extern short interfaceType;  // 0 demonstration, 1 GPIB, 2 serial, 3 LAN socket
extern short gpibAddress;
extern short comPort;
extern int lanPort;  // 1 to 65535
extern char lanHost[80];
extern int userIFPanel;
extern int mainPanel;

// Main panel (main_panel.cpp)
extern double maxVolt, maxCurr;
extern double voltSetting, currSetting, ovpSetting;
extern double voltLimit, currLimit;
extern unsigned short outputState;
extern short averageCount;
extern int measurementsOn;
extern int readingStep;
extern int errorCode;
extern unsigned char statusByte;

// Trigger and ramp dialogs (triggers.cpp)
extern double trigVolt, trigCurr;
extern int voltTrigArmed, currTrigArmed;
extern double rampVolt, rampVoltTime, rampCurr, rampCurrTime;
extern int voltRampTrig, currRampTrig;
extern int voltRampPanel, currRampPanel;

// Pulse generator (pulse.cpp)
extern double pulseLevel1, pulseLevel2, pulseInterval;
extern short pulsePhase;
extern int pulsePanel;

// Power-on and soft-limit dialogs (power_on.cpp)
extern int powerOnPanel, softLimitPanel;
extern double pwrOnVolt, pwrOnCurr, pwrOnOvp;

// Event status panel (event_status.cpp)
extern int eventPanel;
extern unsigned char registerByte;
extern double protDelayValue;

// Returns every variable above, and the supply, to its program-start value
// (for tests that run the program more than once in one process).
void resetAppState();

#endif
