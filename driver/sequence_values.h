// A cell's value in the supply model's one grammar, and the model's ranges
// for the levels a profile sets.
#ifndef KORVEL_SEQUENCE_VALUES_H
#define KORVEL_SEQUENCE_VALUES_H

#include <optional>
#include <string>

#include "korvel.h"

namespace korvel {

bool cellReal(const std::string& cell, double& value);
bool cellSwitch(const std::string& cell, bool& value);

// The setting's field in the quantity table: "volt" or "curr".
const KORVEL_Field* levelField(const char* quantity);
// The lowest value the setting takes, whatever the supply.
double lowestLevel(const char* quantity);
// The highest the supply's figures allow (the lower of rating and soft
// limit), +infinity when a figure is unknown.
double highestLevel(const char* quantity, const KORVEL_SupplyFigures& figures);

}  // namespace korvel

#endif
