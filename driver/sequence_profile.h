// A profile: its steps as loaded and checked for everything that needs no
// supply. The schedule is kept in whole nanoseconds so that a step's planned
// start is an exact sum of the durations before it.
#ifndef KORVEL_SEQUENCE_PROFILE_H
#define KORVEL_SEQUENCE_PROFILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "korvel_sequence.h"
#include "sequence_table.h"

namespace korvel {

struct ProfileStep {
    double seconds = 0.0;
    std::int64_t durationNs = 0;
    double volt = 0.0;  // in force during the step when voltSet
    double curr = 0.0;
    bool voltSet = false;
    bool currSet = false;
    bool voltGiven = false;  // this row's own cell
    bool currGiven = false;
    int output = KORVEL_PROFILE_OUTPUT_KEEP;
    bool ramp = false;
    int line = 0;
};

struct Profile {
    std::vector<ProfileStep> steps;
    std::int64_t passNs = 0;  // one pass: the sum of the durations

    // Planned start of each step from the pass's start.
    std::vector<std::int64_t> offsets() const;
};

// The steps of a split table, refused on the first fault: an unknown,
// repeated or missing column, a row with more cells than the header, a
// value outside the grammar, a duration out of bounds.
bool buildProfile(const Table& table, Profile& profile, Refusal& refusal);

// The whole file, refused by its size before anything of it is read.
bool readProfileFile(const char* path, Profile& profile, Refusal& refusal, bool& unreadable);

}  // namespace korvel

#endif
