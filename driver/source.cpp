// Source settings and readback: one line each, two for the soft limits and
// the ratings.
#include "korvel.h"
#include "transaction.h"

using namespace korvel;

extern "C" {

// clang-format off
ViStatus KORVEL_GenerateDCVolt(ViSession vi, ViReal64 v) { return command(vi, line("SOURCE:VOLTAGE ").arg(2).real(v)); }
// The number given to arg() is the value's position in the parameter list, counting vi as 1.
ViStatus KORVEL_GenerateDCCurr(ViSession vi, ViReal64 i) { return command(vi, line("SOURCE:CURRENT ").arg(2).real(i)); }
ViStatus KORVEL_OutState(ViSession vi, ViBoolean on) { return command(vi, line("OUTPUT:STATE ").arg(2).integer(on)); }
ViStatus KORVEL_ConfigOVP(ViSession vi, ViReal64 v) { return command(vi, line("SOURCE:VOLTAGE:PROTECTION ").arg(2).real(v)); }
ViStatus KORVEL_ConfigFoldback(ViSession vi, ViInt16 mode) { return command(vi, line("OUTPUT:PROTECTION:FOLD ").arg(2).integer(mode)); }
ViStatus KORVEL_ConfigProtDelay(ViSession vi, ViReal64 delay) { return command(vi, line("OUTPUT:PROTECTION:DELAY ").arg(2).real(delay)); }
ViStatus KORVEL_ConfigVoltAve(ViSession vi, ViInt16 count) { return command(vi, line("MEASURE:VOLTAGE:AVERAGE ").arg(2).integer(count)); }
ViStatus KORVEL_ConfigCurrAve(ViSession vi, ViInt16 count) { return command(vi, line("MEASURE:CURRENT:AVERAGE ").arg(2).integer(count)); }
// clang-format on

// clang-format off
ViStatus KORVEL_MeasureDCVolt(ViSession vi, ViReal64* v) { return query(vi, line("MEASURE:VOLTAGE?"), real(v)); }
// The output is written only after a successful read; a failed lock, write or read leaves it as it
// was.
ViStatus KORVEL_MeasureDCCurr(ViSession vi, ViReal64* i) { return query(vi, line("MEASURE:CURRENT?"), real(i)); }
// Reads back the setting that KORVEL_GenerateDCVolt sends, not the measured voltage.
ViStatus KORVEL_OutputVoltQuery(ViSession vi, ViReal64* v) { return query(vi, line("SOURCE:VOLTAGE?"), real(v)); }
ViStatus KORVEL_OutputCurrQuery(ViSession vi, ViReal64* i) { return query(vi, line("SOURCE:CURRENT?"), real(i)); }
ViStatus KORVEL_OutputOVPQuery(ViSession vi, ViReal64* v) { return query(vi, line("SOURCE:VOLTAGE:PROTECTION?"), real(v)); }
ViStatus KORVEL_OutStateQuery(ViSession vi, ViBoolean* on) { return query(vi, line("OUTPUT:STATE?"), low16(on)); }
ViStatus KORVEL_protDelayQuery(ViSession vi, ViReal64* delay) { return query(vi, line("OUTPUT:PROTECTION:DELAY?"), real(delay)); }
// The ViInt16 pointer picks the signed overload of low16, so a low word of 0xFFFF comes out as -1.
ViStatus KORVEL_measVoltAveQuery(ViSession vi, ViInt16* count) { return query(vi, line("MEASURE:VOLTAGE:AVERAGE?"), low16(count)); }
ViStatus KORVEL_measCurrAveQuery(ViSession vi, ViInt16* count) { return query(vi, line("MEASURE:CURRENT:AVERAGE?"), low16(count)); }
// clang-format on

ViStatus KORVEL_ConfigSoftLimits(ViSession vi, ViReal64 voltageLimit, ViReal64 currentLimit) {
    // Both lines are built before the sequence starts, so a current limit that cannot be built
    // also keeps the voltage limit from being sent.
    LineBuilder voltage = line("SOURCE:VOLTAGE:LIMIT ");
    voltage.arg(2).real(voltageLimit);
    LineBuilder current = line("SOURCE:CURRENT:LIMIT ");
    current.arg(3).real(currentLimit);
    // The sequence keeps pointers to these two locals and write() compares addresses, so the same
    // objects must be passed to both; a copy would end in VI_ERROR_SYSTEM_ERROR.
    return Sequence(vi, {&voltage, &current}).write(voltage).write(current).finish();
}

// Each output is filled as its own reply arrives: if the second query fails, *voltageLimit is
// already new and *currentLimit is unchanged. One lock spans both queries, so no other session can
// change a limit between them.
ViStatus KORVEL_SoftLimitsQuery(ViSession vi, ViReal64* voltageLimit, ViReal64* currentLimit) {
    LineBuilder voltage = line("SOURCE:VOLTAGE:LIMIT?");
    LineBuilder current = line("SOURCE:CURRENT:LIMIT?");
    return Sequence(vi, {&voltage, &current})
        .query(voltage, real(voltageLimit))
        .query(current, real(currentLimit))
        .finish();
}

ViStatus KORVEL_ModelQuery(ViSession vi, ViReal64* ratedVoltage, ViReal64* ratedCurrent) {
    LineBuilder voltage = line("CALIBRATE:MODEL:VOLTAGE?");
    LineBuilder current = line("CALIBRATE:MODEL:CURRENT?");
    // A named object, so that locked() can be asked before the first query goes out.
    Sequence ratings(vi, {&voltage, &current});
    // Zeroed only once the lock is held: a refused lock leaves them alone.
    if (ratings.locked()) *ratedVoltage = *ratedCurrent = 0.0;
    // A refused rating stops the chain and its output stays 0.0. With replies that convert to 20
    // and -1, the call returns VI_ERROR_INV_RESPONSE with *ratedVoltage at 20 and *ratedCurrent at
    // 0; were the voltage refused, the current would not be asked for and both would be 0.
    return ratings.query(voltage, rating(ratedVoltage)).query(current, rating(ratedCurrent)).finish();
}

}  // extern "C"
