// Power-on settings (stored in the supply's calibration memory) and the
// calibration dates.
#include "calibration_code.h"
#include "korvel.h"
#include "transaction.h"

using namespace korvel;

namespace {

// Each value has its own position, so NaN as b alone comes back as parameter 4. With suffix "2",
// the tail ":MOD:LASTCALDATE " and the values 1, 2 and 3, the line reads CAL2:MOD:LASTCALDATE
// 1.000000 2.000000 3.000000.
ViStatus setDate(ViSession vi, ViConstString suffix, const char* tail, ViReal64 a, ViReal64 b, ViReal64 c) {
    LineBuilder date = line("CAL");
    date.arg(2).callerText(suffix).text(tail);
    date.arg(3).real(a).text(" ").arg(4).real(b).text(" ").arg(5).real(c);
    return command(vi, date);
}

// The position stays at 2, so a line that grows too long is blamed on the suffix, the only piece
// that comes from the caller.
ViStatus dateQuery(ViSession vi, ViConstString suffix, const char* tail, ViChar* reply) {
    LineBuilder date = line("CAL");
    date.arg(2).callerText(suffix).text(tail);
    return query(vi, date, text(reply));
}

}  // namespace

extern "C" {

// All six lines are built before the first is written, and the list hands them to Sequence at the
// start. A NaN for ovpLevel is thus already recorded as parameter 4 in setOvp before any write is
// asked for.
ViStatus KORVEL_ConfigPowerOn(ViSession vi, ViReal64 voltage, ViReal64 current, ViReal64 ovpLevel) {
    LineBuilder setVoltage = line("CALIBRATE:INITIAL:VOLTAGE ");
    setVoltage.arg(2).real(voltage);
    LineBuilder setCurrent = line("CALIBRATE:INITIAL:CURRENT ");
    setCurrent.arg(3).real(current);
    LineBuilder setOvp = line("CALIBRATE:INITIAL:VOLTAGE:PROTECTION ");
    setOvp.arg(4).real(ovpLevel);
    LineBuilder unlock = line("CALIBRATE:UNLOCK \"");
    unlock.text(calibrationCode().text).text("\"");
    LineBuilder store = line("CALIBRATE:STORE");
    LineBuilder relock = line("CALIBRATE:LOCK");
    // The order matters: the three values are set first, and the store has to stand between the
    // unlock and the lock.
    return Sequence(vi, {&setVoltage, &setCurrent, &setOvp, &unlock, &store, &relock})
        .write(setVoltage)
        .write(setCurrent)
        .write(setOvp)
        .write(unlock)
        .write(store)
        .write(relock)
        .finish();
}

// These lines hold fixed text alone, so they need no arg() calls.
ViStatus KORVEL_PowerOnQuery(ViSession vi, ViReal64* voltage, ViReal64* current, ViReal64* ovpLevel) {
    LineBuilder askVoltage = line("CALIBRATE:INITIAL:VOLTAGE?");
    LineBuilder askCurrent = line("CALIBRATE:INITIAL:CURRENT?");
    LineBuilder askOvp = line("CALIBRATE:INITIAL:VOLTAGE:PROTECTION?");
    return Sequence(vi, {&askVoltage, &askCurrent, &askOvp})
        .query(askVoltage, real(voltage))
        .query(askCurrent, real(current))
        .query(askOvp, real(ovpLevel))
        .finish();
}

ViStatus KORVEL_ConfigLastCalDate(ViSession vi, ViConstString s, ViReal64 a, ViReal64 b, ViReal64 c) {
    return setDate(vi, s, ":MOD:LASTCALDATE ", a, b, c);
}
ViStatus KORVEL_ConfigNextCalDate(ViSession vi, ViConstString s, ViReal64 a, ViReal64 b, ViReal64 c) {
    return setDate(vi, s, ":MOD:NEXTCALDATE ", a, b, c);
}
// clang-format off
ViStatus KORVEL_LastCalDateQuery(ViSession vi, ViConstString s, ViChar reply[]) { return dateQuery(vi, s, ":MOD:LASTCALDATE?", reply); }
ViStatus KORVEL_NextCalDateQuery(ViSession vi, ViConstString s, ViChar reply[]) { return dateQuery(vi, s, ":MOD:NEXTCALDATE?", reply); }
// clang-format on

}  // extern "C"
