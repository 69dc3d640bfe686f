/*
 * Turns one profile step into the lines to send, ordered against the settings in force before it,
 * and carries those settings forward for the next comparison.
 */
#include "sequence_order.h"

namespace korvel {

std::vector<StepLine> orderStepLines(const ProfileStep& step, const SupplySettings& before) {
    std::vector<StepLine> lines;
    const bool volt = step.voltGiven && !step.ramp;
    // From 5 V and 2 A, a step to 12 V and 1 A sends the current first, then the voltage. An equal
    // value counts as not lower and is still sent.
    const bool currDown = step.currGiven && step.curr < before.curr;
    const bool voltDown = volt && step.volt < before.volt;
    if (step.output == KORVEL_PROFILE_OUTPUT_OFF) lines.push_back({StepLine::kOutput, 0.0});
    if (currDown) lines.push_back({StepLine::kCurr, step.curr});
    if (voltDown) lines.push_back({StepLine::kVolt, step.volt});
    if (volt && !voltDown) lines.push_back({StepLine::kVolt, step.volt});
    if (step.currGiven && !currDown) lines.push_back({StepLine::kCurr, step.curr});
    if (step.output == KORVEL_PROFILE_OUTPUT_ON) lines.push_back({StepLine::kOutput, 1.0});
    return lines;
}

void applyStep(const ProfileStep& step, SupplySettings& settings) {
    if (step.voltGiven) settings.volt = step.volt;
    if (step.currGiven) settings.curr = step.curr;
    if (step.output != KORVEL_PROFILE_OUTPUT_KEEP) settings.output = step.output == KORVEL_PROFILE_OUTPUT_ON;
}

}  // namespace korvel
