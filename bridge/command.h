// A /set payload turned into a command the worker can run, or refused with a
// reason. Nothing here talks to the supply: a payload that does not pass never
// reaches it.
#ifndef KORVEL_MQTT_COMMAND_H
#define KORVEL_MQTT_COMMAND_H

#include <string>
#include <string_view>

#include "properties.h"

namespace korvelmqtt {

struct Command {
    const PropertySpec* property = nullptr;
    double number = 0;    // Float properties
    long integer = 0;     // Integer properties; the trigger type for Trigger
    bool flag = false;    // Boolean properties
    std::string payload;  // as received, made printable, for reports
};

struct Verdict {
    bool accepted = false;
    Command command;
    std::string reason;  // why it was refused
};

// Checks the payload against the property's type and range. Numbers must be
// finite, within [0, bound] (averaging within [1, 32767]); booleans are
// "true" or "false"; enums one of their words. Actions (trigger, abort,
// reset) act on their word only: "false" for abort is refused, not ignored.
Verdict validate(const PropertySpec& property, std::string_view payload, const Bounds& bounds);

// At most 40 printable characters of a payload, for messages and logs: a
// payload is outside input and must not inject lines or escapes anywhere.
std::string printable(std::string_view payload);

}  // namespace korvelmqtt

#endif
