/*
 * Defines the variables that the panel's callbacks share and puts them back to their starting
 * values. Without an initialiser they start at zero, since they have static storage; pulseInterval
 * alone starts at 1.0. resetAppState() repeats those values by hand, so a variable added here also
 * needs a line there, or its value carries over into the next run within the same process.
 */
#include "app_state.h"

#include "traffic.h"

#include <cstring>

short interfaceType, gpibAddress, comPort;
int lanPort;
char lanHost[80];
int userIFPanel, mainPanel;

double maxVolt, maxCurr;
double voltSetting, currSetting, ovpSetting;
double voltLimit, currLimit;
unsigned short outputState;
short averageCount;
int measurementsOn, readingStep, errorCode;
unsigned char statusByte;

double trigVolt, trigCurr;
int voltTrigArmed, currTrigArmed;
double rampVolt, rampVoltTime, rampCurr, rampCurrTime;
int voltRampTrig, currRampTrig;
int voltRampPanel, currRampPanel;

double pulseLevel1, pulseLevel2, pulseInterval = 1.0;
short pulsePhase;
int pulsePanel;

int powerOnPanel, softLimitPanel;
double pwrOnVolt, pwrOnCurr, pwrOnOvp;

int eventPanel;
unsigned char registerByte;
double protDelayValue;

void resetAppState() {
    interfaceType = gpibAddress = comPort = lanPort = 0;
    std::memset(lanHost, 0, sizeof lanHost);
    resetSupply();
    userIFPanel = mainPanel = 0;
    maxVolt = maxCurr = 0.0;
    voltSetting = currSetting = ovpSetting = 0.0;
    voltLimit = currLimit = 0.0;
    outputState = 0;
    averageCount = 0;
    measurementsOn = readingStep = errorCode = 0;
    statusByte = 0;
    trigVolt = trigCurr = 0.0;
    voltTrigArmed = currTrigArmed = 0;
    rampVolt = rampCurr = 0.0;
    rampVoltTime = rampCurrTime = 0.0;
    voltRampTrig = currRampTrig = 0;
    voltRampPanel = currRampPanel = 0;
    pulseLevel1 = pulseLevel2 = 0.0;
    // Must match the initialiser above: clearing it with the rest would give a second run a
    // different interval from the first.
    pulseInterval = 1.0;
    pulsePhase = 0;
    pulsePanel = 0;
    powerOnPanel = softLimitPanel = 0;
    pwrOnVolt = pwrOnCurr = pwrOnOvp = 0.0;
    eventPanel = 0;
    registerByte = 0;
    protDelayValue = 0.0;
    resetTraffic();
}
