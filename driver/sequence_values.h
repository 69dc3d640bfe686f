// A cell's value in the supply model's one grammar.
#ifndef KORVEL_SEQUENCE_VALUES_H
#define KORVEL_SEQUENCE_VALUES_H

#include <string>

namespace korvel {

bool cellReal(const std::string& cell, double& value);
bool cellSwitch(const std::string& cell, bool& value);

}  // namespace korvel

#endif
