#include "sequence_check.h"

#include <cstdio>
#include <optional>
#include <string>

#include "error_queue.h"
#include "sequence_values.h"

namespace korvel {

namespace {

std::string volts(double v, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%g %s", v, unit);
    return text;
}

struct Bound {
    double max;
    const char* what;  // "the supply's rating", ...
};

// The first bound the value exceeds.
std::optional<Bound> exceeded(double value, std::initializer_list<Bound> bounds) {
    for (const Bound& b : bounds)
        if (value > b.max) return b;
    return std::nullopt;
}

}  // namespace

ViStatus checkAgainstSupply(ViSession vi, const Profile& profile, Refusal& refusal, SupplySettings* present) {
    KORVEL_SupplyFigures figures{};
    double ovp = 0;
    ViBoolean output = VI_FALSE;
    // One lock: no other session changes a figure between the reads.
    if (const ViStatus s = viLock(vi, VI_EXCLUSIVE_LOCK, 7000, VI_NULL, VI_NULL); s < 0) return s;
    ViStatus status = KORVEL_ReadSupplyFigures(vi, &figures);
    if (status >= 0) status = KORVEL_OutputOVPQuery(vi, &ovp);
    if (status >= 0 && present != nullptr) status = KORVEL_OutputVoltQuery(vi, &present->volt);
    if (status >= 0 && present != nullptr) status = KORVEL_OutputCurrQuery(vi, &present->curr);
    if (status >= 0 && present != nullptr) status = KORVEL_OutStateQuery(vi, &output);
    const ViStatus unlocked = viUnlock(vi);
    if (status < 0) return status;
    if (unlocked < 0) return unlocked;
    if (present != nullptr) present->output = output != VI_FALSE;

    // The model's range is the lower of rating and soft limit; the refusal
    // names which of them the value is above.
    const double highestVolt = highestLevel("volt", figures);
    const double highestCurr = highestLevel("curr", figures);
    for (const ProfileStep& step : profile.steps) {
        if (step.voltGiven) {
            const std::optional<Bound> over = exceeded(step.volt, {{figures.ratedVolt, "the supply's rating"},
                                                                   {highestVolt, "the soft limit"},
                                                                   {ovp, "the over-voltage protection"}});
            if (over) {
                refusal = {step.line, "volt",
                           volts(step.volt, "V") + " is above " + over->what + " of " + volts(over->max, "V")};
                return KORVEL_ERROR_PROFILE_REFUSED;
            }
        }
        if (step.currGiven) {
            const std::optional<Bound> over =
                exceeded(step.curr, {{figures.ratedCurr, "the supply's rating"}, {highestCurr, "the soft limit"}});
            if (over) {
                refusal = {step.line, "curr",
                           volts(step.curr, "A") + " is above " + over->what + " of " + volts(over->max, "A")};
                return KORVEL_ERROR_PROFILE_REFUSED;
            }
        }
    }
    // Entries queued before the run belong to whoever sent the lines then;
    // left in the queue they would be taken for the first step's verdict.
    if (present != nullptr) {
        int total = 0;
        if (const ViStatus read = drainErrorQueue(vi, nullptr, 0, &total); read < 0) return read;
    }
    return VI_SUCCESS;
}

}  // namespace korvel
