// The supply's settings and readings by readable names: the tables behind
// `korvel set` and `korvel get`, their help and their shell completion.
#ifndef KORVEL_TOOL_QUANTITIES_H
#define KORVEL_TOOL_QUANTITIES_H

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "supply_session.h"

namespace korvel_tool {

// One argument of a setting, parsed before anything is sent.
struct Parsed {
    double real = 0.0;
    long integer = 0;
    std::string text;
};

struct Setting {
    const char* name;
    const char* arguments;  // as shown in the help, e.g. "VOLTS"
    const char* help;
    // One letter per argument: r finite real, s on/off, m mask 0-255,
    // c count (16-bit signed), w 16-bit unsigned, p port, t text for the
    // supply, e one of the words of the setting.
    const char* kinds;
    // Sends the setting; the caller checks the error queue afterwards.
    void (*apply)(SupplySession& supply, const std::vector<Parsed>& values);
};

// Parses a setting's arguments; throws a usage Failure naming the first one
// that is wrong, or a wrong count.
std::vector<Parsed> parseSettingArguments(const Setting& setting, const std::vector<std::string>& values);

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

struct Reading {
    const char* name;
    const char* help;
    Value (*read)(SupplySession& supply);
};

std::span<const Setting> settings();
std::span<const Reading> readings();
const Setting* findSetting(const std::string& name);
const Reading* findReading(const std::string& name);

// The tables as help text for `set --help` and `get --help`.
std::string settingsHelp();
std::string readingsHelp();

// Arguments parsed as the driver's types; each throws a usage Failure naming
// the argument when it is not one.
double realArgument(const std::string& text, const char* what);
long integerArgument(const std::string& text, long lo, long hi, const char* what);
bool switchArgument(const std::string& text, const char* what);
// Text that will be placed into a command line: refused if it could chain a
// second command onto the supply (';' or a control character), the driver's
// own rule, checked here too so that a refused text sends nothing at all.
std::string safeTextArgument(const std::string& text, const char* what);

}  // namespace korvel_tool

#endif
