// The tolerance band of the timer's setting refresh.
#ifndef DOVIRAZ_SETTING_REFRESH_H
#define DOVIRAZ_SETTING_REFRESH_H

// True when the value the panel shows lies within 0.95 to 1.05 times the
// supply's read-back, so the panel may keep it. The band scales with the
// read-back: a read-back of 0 admits only 0, a negative one admits nothing,
// and a NaN on either side admits nothing.
inline bool settingWithinBand(double shown, double readBack) {
    return shown >= 0.95 * readBack && shown <= 1.05 * readBack;
}

#endif
