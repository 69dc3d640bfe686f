#include "programmed_settings.h"

#include "app_state.h"
#include "command_outcome.h"
#include "live_session.h"
#include "main_panel_controls.h"
#include "toolkit.h"

#include <algorithm>
#include <cmath>

namespace {

struct ProgrammedSetting {
    double* value;
    int control;
    ViStatus (*query)(ViSession, ViReal64*);
    ViStatus (*program)(ViSession, ViReal64);
};

// Indexed by Setting.
const ProgrammedSetting kSettings[] = {
    {&voltSetting, MAIN_VOLT, KORVEL_OutputVoltQuery, KORVEL_GenerateDCVolt},
    {&currSetting, MAIN_CURR, KORVEL_OutputCurrQuery, KORVEL_GenerateDCCurr},
    {&ovpSetting, MAIN_OVP, KORVEL_OutputOVPQuery, KORVEL_ConfigOVP},
};

const ProgrammedSetting& row(Setting setting) { return kSettings[static_cast<int>(setting)]; }

// A change the supply makes by itself, followed exactly until it ends.
struct SupplyChange {
    bool following = false;
    double target = 0.0;
};
SupplyChange changes[3];

SupplyChange& changeOf(Setting setting) { return changes[static_cast<int>(setting)]; }

bool reached(double readBack, double target) {
    return std::isnan(target) || std::fabs(readBack - target) <= 1e-9 * std::max(1.0, std::fabs(target));
}

// The supply rounds what it is sent, so the panel's figure counts as the
// supply's own while it lies within 0.95 to 1.05 times the read-back. The
// band scales with the read-back: a read-back of 0 admits only 0, a negative
// one admits nothing, and a NaN on either side admits nothing.
constexpr double kBandLow = 0.95, kBandHigh = 1.05;

bool withinBand(double shown, double readBack) { return shown >= kBandLow * readBack && shown <= kBandHigh * readBack; }

}  // namespace

double& settingValue(Setting setting) { return *row(setting).value; }

ViStatus sendSetting(Setting setting, double value) { return row(setting).program(liveSession(), value); }

void programSetting(Setting setting, int panel) {
    const ProgrammedSetting& s = row(setting);
    // With the link lost nothing reaches the supply: the entry goes back to
    // what the supply was last known to hold, and the error box says why.
    if (!supply().readyForCommand()) {
        SetCtrlVal(panel, s.control, *s.value);
        return;
    }
    changeOf(setting).following = false;
    GetCtrlVal(panel, s.control, s.value);
    supply().program(setting, *s.value);
}

void readSettingsBack() {
    for (SupplyChange& change : changes) change.following = false;
    for (const ProgrammedSetting& s : kSettings) {
        if (s.query(liveSession(), s.value) < 0) *s.value = 0.0;
        errorStatus();
    }
}

void showSettingEntries() {
    for (const ProgrammedSetting& s : kSettings) SetCtrlVal(mainPanel, s.control, *s.value);
}

ViStatus followSupply(Setting setting) {
    const ProgrammedSetting& s = row(setting);
    double readBack = 0.0;
    const ViStatus status = s.query(liveSession(), &readBack);
    if (status < 0) return status;
    SupplyChange& change = changeOf(setting);
    if (change.following || !withinBand(*s.value, readBack)) {
        *s.value = readBack;
        SetCtrlVal(mainPanel, s.control, *s.value);
    }
    if (change.following && reached(readBack, change.target)) change.following = false;
    return status;
}

void followSupplyChange(Setting setting, double target) {
    SupplyChange& change = changeOf(setting);
    change.following = true;
    change.target = target;
}

void resendSettingsAwayFromSupply() {
    for (const ProgrammedSetting& s : kSettings) {
        double readBack = 0.0;
        const ViStatus status = s.query(liveSession(), &readBack);
        errorStatus();
        if (status < 0 || withinBand(*s.value, readBack)) continue;
        s.program(liveSession(), *s.value);
        errorStatus();
    }
}
