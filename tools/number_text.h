// Numbers as text for the command line's output, never through the locale:
// a decimal comma must not sneak into a script's output. Arguments are read
// by the driver's supply model (KORVEL_ParseReal and its kin).
#ifndef KORVEL_TOOL_NUMBER_TEXT_H
#define KORVEL_TOOL_NUMBER_TEXT_H

#include <string>

namespace korvel_tool {

// The shortest text that reads back as the same double ("12.5", "0.1").
std::string formatReal(double value);

}  // namespace korvel_tool

#endif
