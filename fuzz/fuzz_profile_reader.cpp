// The profile reader on any file a user may hand it: whatever the bytes, it
// either refuses them with a line inside the text and a message, or gives
// steps that keep every promise the run relies on (durations within the
// bounds, lines in file order, levels finite and not below 0).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "korvel.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KORVEL_Profile* profile = nullptr;
    KORVEL_ProfileRefusal refusal;
    std::memset(&refusal, 'x', sizeof refusal);
    const ViStatus status =
        KORVEL_ProfileReadText(reinterpret_cast<const ViChar*>(data), static_cast<ViUInt32>(size), &profile, &refusal);
    if (status < 0) {
        check(status == KORVEL_ERROR_PROFILE_REFUSED && profile == nullptr);
        check(std::memchr(refusal.text, '\0', sizeof refusal.text) != nullptr && refusal.text[0] != '\0');
        check(std::memchr(refusal.column, '\0', sizeof refusal.column) != nullptr);
        // A line the text does not have would send the user looking in vain.
        std::size_t lines = 1;
        for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
        check(refusal.line >= 0 && static_cast<std::size_t>(refusal.line) <= lines);
        return 0;
    }
    const ViInt32 count = KORVEL_ProfileStepCount(profile);
    check(count >= 1 && count <= KORVEL_PROFILE_MAX_STEPS);
    ViInt32 previousLine = 0;
    double total = 0;
    for (ViInt32 i = 0; i < count; ++i) {
        KORVEL_ProfileStep step{};
        check(KORVEL_ProfileStepAt(profile, i, &step) == VI_SUCCESS);
        check(step.duration >= KORVEL_PROFILE_MIN_STEP_SECONDS && step.duration <= KORVEL_PROFILE_MAX_STEP_SECONDS);
        check(step.line > previousLine);
        previousLine = step.line;
        check(!step.voltSet || (std::isfinite(step.volt) && step.volt >= 0));
        check(!step.currSet || (std::isfinite(step.curr) && step.curr >= 0));
        check(step.voltSet || step.currSet || i > 0 || !step.voltGiven);
        check(step.output >= KORVEL_PROFILE_OUTPUT_KEEP && step.output <= KORVEL_PROFILE_OUTPUT_ON);
        total += step.duration;
    }
    check(std::fabs(KORVEL_ProfileDuration(profile) - total) <= 1e-6 * (1 + total));
    KORVEL_ProfileFree(profile);
    return 0;
}
