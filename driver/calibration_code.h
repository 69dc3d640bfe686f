#ifndef KORVEL_CALIBRATION_CODE_H
#define KORVEL_CALIBRATION_CODE_H

#include <cstddef>

namespace korvel {

constexpr std::size_t kMaxCalibrationCode = 32;

// A copy, never a pointer into the setting: another thread may change the
// code while this one is still sending it.
struct CalibrationCode {
    char text[kMaxCalibrationCode + 1];
};

// The access code that unlocks the supply's calibration memory, as set by
// KORVEL_SetCalAccessCode, else $KORVEL_CAL_CODE, else "3091".
CalibrationCode calibrationCode();

}  // namespace korvel

#endif
