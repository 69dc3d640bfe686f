// Triggered settings, ramps, software triggers and abort.
#include "korvel.h"
#include "transaction.h"

using namespace korvel;

namespace {
// Target and time: "%f " then "%f", one blank between them.
ViStatus ramp(ViSession vi, const char* header, ViReal64 target, ViReal64 time) {
    return command(vi, line(header).arg(2).real(target).text(" ").arg(3).real(time));
}
}  // namespace

extern "C" {

// clang-format off
ViStatus KORVEL_ConfigDCVolt(ViSession vi, ViReal64 v) { return command(vi, line("SOURCE:VOLTAGE:TRIGGERED ").arg(2).real(v)); }
ViStatus KORVEL_ConfigDCCurr(ViSession vi, ViReal64 i) { return command(vi, line("SOURCE:CURRENT:TRIGGERED ").arg(2).real(i)); }
ViStatus KORVEL_GenerateDCVRamp(ViSession vi, ViReal64 v, ViReal64 t) { return ramp(vi, "SOURCE:VOLTAGE:RAMP ", v, t); }
ViStatus KORVEL_GenerateDCCRamp(ViSession vi, ViReal64 i, ViReal64 t) { return ramp(vi, "SOURCE:CURRENT:RAMP ", i, t); }
ViStatus KORVEL_ConfigDCVRamp(ViSession vi, ViReal64 v, ViReal64 t) { return ramp(vi, "SOURCE:VOLTAGE:RAMP:TRIGGERED ", v, t); }
ViStatus KORVEL_ConfigDCCRamp(ViSession vi, ViReal64 i, ViReal64 t) { return ramp(vi, "SOURCE:CURRENT:RAMP:TRIGGERED ", i, t); }
ViStatus KORVEL_AbortTrigger(ViSession vi) { return command(vi, line("TRIGGER:ABORT")); }
// clang-format on

ViStatus KORVEL_SendSWTrigger(ViSession vi, ViInt16 triggerType) {
    LineBuilder trigger = triggerType == 4 ? line("TRIGGER:RAMP") : line("TRIGGER:TYPE ");
    if (triggerType != 4) trigger.arg(2).integer(triggerType);
    // An unknown type is refused under the lock, so that a session that
    // cannot be locked reports that first; nothing is sent either way.
    return Sequence(vi, {&trigger})
        .check(triggerType >= 1 && triggerType <= 4, VI_ERROR_INV_PARAMETER)
        .write(trigger)
        .finish();
}

}  // extern "C"
