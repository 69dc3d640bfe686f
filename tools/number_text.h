// Numbers to and from text for the command line, never through the locale:
// a decimal comma must not sneak into a script's output or be misread.
#ifndef KORVEL_TOOL_NUMBER_TEXT_H
#define KORVEL_TOOL_NUMBER_TEXT_H

#include <optional>
#include <string>
#include <string_view>

namespace korvel_tool {

// The shortest text that reads back as the same double ("12.5", "0.1").
std::string formatReal(double value);
// A whole argument as a finite real; NaN, infinities and trailing text are
// refused, since no supply setting means them. One leading '+' is taken, a
// sign after it ("+-5") is not; at most 32 characters.
std::optional<double> parseReal(std::string_view text);
// A whole argument as an integer within [lo, hi].
std::optional<long> parseInteger(std::string_view text, long lo, long hi);
// on/off, 1/0, true/false, yes/no, in any letter case.
std::optional<bool> parseSwitch(std::string_view text);

}  // namespace korvel_tool

#endif
