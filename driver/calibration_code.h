#ifndef KORVEL_CALIBRATION_CODE_H
#define KORVEL_CALIBRATION_CODE_H

namespace korvel {
// The access code that unlocks the supply's calibration memory, as set by
// KORVEL_SetCalAccessCode, else $KORVEL_CAL_CODE, else "3091".
const char* calibrationCode();
}  // namespace korvel

#endif
