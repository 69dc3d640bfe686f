// Reading a programmed setting back from the supply, as start-up and reset do.
#ifndef DOVIRAZ_SETTING_READBACK_H
#define DOVIRAZ_SETTING_READBACK_H

#include "app_state.h"
#include "korvel.h"
#include "main_panel.h"

// A setting the supply would not report counts as 0.0; the error box then
// shows why.
inline void readSettingBack(ViStatus (*query)(ViSession, ViReal64*), double& setting) {
    if (query(instrSession, &setting) < 0) setting = 0.0;
    errorStatus();
}

#endif
