// The order of a step's lines, chosen so that no setting overshoots on the
// way from one step to the next: the output goes off first when the step
// switches it off; settings that go down come before those that go up (the
// current before the voltage going down, the voltage before the current
// going up), so at no moment is more than the larger of the old and the new
// value of each in force; the output comes on last. A ramp step's voltage is
// not among them: the ramp moves it afterwards.
#ifndef KORVEL_SEQUENCE_ORDER_H
#define KORVEL_SEQUENCE_ORDER_H

#include <vector>

#include "sequence_check.h"
#include "sequence_profile.h"

namespace korvel {

struct StepLine {
    enum Kind {
        kVolt,
        kCurr,
        kOutput
    } kind;
    double value;  // volts, amps, or 1/0 for the output
};

std::vector<StepLine> orderStepLines(const ProfileStep& step, const SupplySettings& before);

// The settings once the lines (and a ramp) have gone out.
void applyStep(const ProfileStep& step, SupplySettings& settings);

}  // namespace korvel

#endif
