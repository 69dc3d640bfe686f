// A /set payload turned into a setting the worker hands to the driver's
// checked setting, or refused with a reason. The grammar and the fixed ranges
// are the model's, the same for every client; the bridge adds its configured
// limits and Homie's rule that an action acts on "true". Ranges from the
// supply's figures are the supply's to judge (its error queue reports a value
// it refuses). Nothing here talks to the supply: a payload that does not pass
// never reaches it.
#ifndef KORVEL_MQTT_COMMAND_H
#define KORVEL_MQTT_COMMAND_H

#include <string>
#include <string_view>

#include "properties.h"

namespace korvelmqtt {

struct Command {
    const PropertySpec* property = nullptr;
    bool hasValue = false;  // false for an action without a value
    std::string value;      // the setting's value text, as the model reads it
    std::string payload;    // as received, made printable, for reports
};

struct Verdict {
    bool accepted = false;
    Command command;
    std::string reason;  // why it was refused
};

Verdict validate(const PropertySpec& property, std::string_view payload, const Bounds& bounds);

// At most 40 printable characters of a payload, for messages and logs: a
// payload is outside input and must not inject lines or escapes anywhere.
std::string printable(std::string_view payload);

}  // namespace korvelmqtt

#endif
