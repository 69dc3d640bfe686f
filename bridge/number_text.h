// Numbers to and from broker payloads, in the C locale whatever the process's
// locale is, and strict: a payload is a number or it is refused.
#ifndef KORVEL_MQTT_NUMBER_TEXT_H
#define KORVEL_MQTT_NUMBER_TEXT_H

#include <optional>
#include <string>
#include <string_view>

namespace korvelmqtt {

// The shortest text that reads back as the same double.
std::string numberText(double value);

// The whole payload as a finite decimal number; nullopt for anything else
// (blanks, a trailing unit, "nan", "inf", hexadecimal, an empty payload).
std::optional<double> parseReal(std::string_view text);
// The whole payload as a decimal integer (no sign for booleans is implied).
std::optional<long> parseInteger(std::string_view text);

}  // namespace korvelmqtt

#endif
