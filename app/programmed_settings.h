// The three programmed settings the main panel holds (voltSetting,
// currSetting, ovpSetting): programmed from their entries, read back from the
// supply, shown, and checked against the supply's own figure.
#ifndef DOVIRAZ_PROGRAMMED_SETTINGS_H
#define DOVIRAZ_PROGRAMMED_SETTINGS_H

#include "korvel.h"

// The over-voltage protection may be set up to this many times the rated
// voltage, on the main panel and in the power-on dialog alike.
constexpr double kOvpHeadroom = 1.1;

enum class Setting {
    Voltage,
    Current,
    Ovp
};

// The entry's value becomes the setting and, live, goes to the supply.
void programSetting(Setting setting, int panel);

// All three, in the order the panel shows them. A setting the supply would
// not report counts as 0.0; the error box then shows why.
void readSettingsBack();
void showSettingEntries();

// The timer's refresh of one setting: the panel follows the supply when the
// two have drifted apart (another program, a trigger, a ramp), but keeps the
// operator's own figure while the supply merely rounds it.
ViStatus followSupply(Setting setting);

// After the power-on values are stored: each setting the supply now holds
// away from the panel's figure is sent again, so the present output stays as
// the operator set it.
void resendSettingsAwayFromSupply();

#endif
