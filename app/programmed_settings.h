// The three programmed settings the main panel holds (voltSetting,
// currSetting, ovpSetting): programmed from their entries, read back from the
// supply, shown, and checked against the supply's own figure.
#ifndef DOVIRAZ_PROGRAMMED_SETTINGS_H
#define DOVIRAZ_PROGRAMMED_SETTINGS_H

#include "korvel.h"
#include "supply.h"

// The entry's value becomes the setting and goes to the supply.
void programSetting(Setting setting, int panel);

// The program's copy of one setting.
double& settingValue(Setting setting);

// Live: the value goes to the supply as it is.
ViStatus sendSetting(Setting setting, double value);

// All three, in the order the panel shows them. A setting the supply would
// not report counts as 0.0; the error box then shows why.
void readSettingsBack();
void showSettingEntries();

// The timer's refresh of one setting: the panel follows the supply when the
// two have drifted apart (another program, a trigger, a ramp), but keeps the
// operator's own figure while the supply merely rounds it.
ViStatus followSupply(Setting setting);

// The supply changes a setting by itself from now on (a ramp, a trigger, the
// end of a pulse or a ramp cut short): the timer's refresh takes what the
// supply reports as it is, band or not, until it reports `target` (NaN: for
// the next read-back only), so that a figure read half-way through a ramp
// never stays on as the programmed one. The operator's own entry ends it.
void followSupplyChange(Setting setting, double target);

// After the power-on values are stored: each setting the supply now holds
// away from the panel's figure is sent again, so the present output stays as
// the operator set it.
void resendSettingsAwayFromSupply();

#endif
