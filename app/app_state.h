// Process-wide state of the front panel. Everything runs on the toolkit's one
// thread; each variable is owned by the file named beside it.
#ifndef DOVIRAZ_APP_STATE_H
#define DOVIRAZ_APP_STATE_H

#include "korvel.h"

// Start-up and shut-down (startup.cpp)
extern short interfaceType;  // 0 demonstration, 1 GPIB, 2 serial, 3 LAN socket
extern short gpibAddress;
extern short comPort;
extern short lanPort;
extern char lanHost[80];
extern ViSession instrSession;
extern int userIFPanel;
extern int mainPanel;

// Main panel (main_panel.cpp)
extern char textBuffer[512];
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

inline bool demoMode() { return interfaceType == 0; }

// Returns every variable above to its program-start value (for tests that
// run the program more than once in one process).
void resetAppState();

#endif
