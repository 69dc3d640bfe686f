// A profile against the ranges the supply has in force, before anything of
// it is sent.
#ifndef KORVEL_SEQUENCE_CHECK_H
#define KORVEL_SEQUENCE_CHECK_H

#include "korvel.h"
#include "sequence_profile.h"

namespace korvel {

// The supply's settings a run starts from: the first step's kept values and
// the order of its lines depend on them.
struct SupplySettings {
    double volt = 0.0;
    double curr = 0.0;
    bool output = false;
};

// Reads the supply's ranges and checks every step's values: VI_SUCCESS,
// KORVEL_ERROR_PROFILE_REFUSED with `refusal` filled, or the status of the
// exchange that failed. With `present`, also reads the settings in force.
ViStatus checkAgainstSupply(ViSession vi, const Profile& profile, Refusal& refusal, SupplySettings* present);

}  // namespace korvel

#endif
