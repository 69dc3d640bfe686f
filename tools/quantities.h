// The supply's settings and readings by name, as the driver's supply model
// lists them: `korvel set` and `korvel get`, their help and their shell
// completion. The tool keeps no list of its own.
#ifndef KORVEL_TOOL_QUANTITIES_H
#define KORVEL_TOOL_QUANTITIES_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "supply_session.h"

namespace korvel_tool {

// A reading as a person reads it and as a program does.
struct Value {
    std::string text;
    nlohmann::ordered_json json;
};

// A reading or a document as JSON text. The supply's replies are bytes, not
// always UTF-8 (an identity holding 0xFF): a byte that is not part of valid
// UTF-8 comes out as U+FFFD, the replacement character, so the output is
// valid JSON whatever the supply sent. The plain-text output keeps the bytes.
std::string jsonText(const nlohmann::ordered_json& json, int indent = -1);

// The setting `name` (a name or an alias) with its values checked: throws a
// usage Failure naming the value that is wrong, or the wrong count, before
// anything is opened or sent.
const KORVEL_Quantity& checkedSetting(const std::string& name, const std::vector<std::string>& values);
// Sends the setting and judges it by the error queue, under one lock;
// throws the Failure its status calls for.
void applySetting(SupplySession& supply, const KORVEL_Quantity& quantity, const std::vector<std::string>& values);

// The reading `name`; throws a usage Failure when there is none.
const KORVEL_Quantity& readingNamed(const std::string& name);
Value read(SupplySession& supply, const KORVEL_Quantity& quantity);
Value read(SupplySession& supply, const char* name);

// The names `korvel set` or `korvel get` offers, one a line.
std::string namesOf(const std::string& which);
// The words a setting's first value takes (on/off, a word list), one a
// line; nothing for a number or a text.
std::string valuesOf(const std::string& setting);
// The table as help text for `set --help` and `get --help`.
std::string settingsHelp();
std::string readingsHelp();

// A real argument by the model's grammar; throws a usage Failure naming
// `what` when it is not one.
double realArgument(const std::string& text, const char* what);

}  // namespace korvel_tool

#endif
