// Reading a programmed setting back from the supply, as start-up and reset do.
#ifndef DOVIRAZ_SETTING_READBACK_H
#define DOVIRAZ_SETTING_READBACK_H

#include "app_state.h"
#include "korvel.h"
#include "main_panel.h"
#include "toolkit.h"

// A setting the supply would not report counts as 0.0; the error box then
// shows why.
inline void readSettingBack(ViStatus (*query)(ViSession, ViReal64*), double& setting) {
    if (query(instrSession, &setting) < 0) setting = 0.0;
    errorStatus();
}

// The three programmed settings, read back in the order the panel shows them.
inline void readSettingsBack() {
    readSettingBack(KORVEL_OutputVoltQuery, voltSetting);
    readSettingBack(KORVEL_OutputCurrQuery, currSetting);
    readSettingBack(KORVEL_OutputOVPQuery, ovpSetting);
}

inline void showSettingEntries() {
    SetCtrlVal(mainPanel, MAIN_VOLT, voltSetting);
    SetCtrlVal(mainPanel, MAIN_CURR, currSetting);
    SetCtrlVal(mainPanel, MAIN_OVP, ovpSetting);
}

#endif
