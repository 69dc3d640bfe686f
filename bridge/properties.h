// The properties each supply shows on the broker, as one table: their Homie
// attributes, which ones take commands, and the range a command is checked
// against. Ids follow the command-line tool's names for the same quantities.
#ifndef KORVEL_MQTT_PROPERTIES_H
#define KORVEL_MQTT_PROPERTIES_H

#include <string>
#include <string_view>
#include <vector>

namespace korvelmqtt {

enum class Datatype {
    Float,
    Integer,
    Boolean,
    Enum,
    String
};

// Which range a number is checked against; the upper ends come from the
// supply's ratings and the bridge's own limits (see Bounds).
enum class Range {
    None,
    Volt,
    Curr,
    Ovp,
    Averaging,
    Byte
};

enum class Property {
    MeasVolt,
    MeasCurr,
    Mode,
    Output,
    Volt,
    Curr,
    Ovp,
    VoltLimit,
    CurrLimit,
    VoltAvg,
    CurrAvg,
    TrigVolt,
    TrigCurr,
    Trigger,
    Abort,
    Reset,
    StatusByte,
    Error,
    Link,
};

struct PropertySpec {
    Property property;
    const char* id;
    const char* name;
    Datatype datatype;
    const char* unit;  // "" for none
    Range range;
    const char* words;  // the enum's words, comma-separated (Homie's $format)
    bool settable;
    bool retained;  // false for actions: a trigger is an event, not a state
};

const std::vector<PropertySpec>& propertyTable();
const PropertySpec& spec(Property p);
// nullptr for an id that is not in the table.
const PropertySpec* findProperty(std::string_view id);

// Upper ends of the ranges, from the ratings and the bridge's limits; lower
// ends are fixed (0, or 1 for averaging counts). Zero until the ratings are known.
struct Bounds {
    double volt = 0;
    double curr = 0;
    double ovp = 0;
    // Whether each upper end is the bridge's own limit rather than the rating,
    // so a refusal can say which one it met.
    bool voltIsLimit = false;
    bool currIsLimit = false;
    bool ovpIsLimit = false;
    bool known = false;
};

// Homie's $format for a property: "min:max" for numbers, the words for enums;
// empty when there is nothing to say yet.
std::string formatOf(const PropertySpec& p, const Bounds& bounds);

const char* datatypeName(Datatype d);

// The link states a supply's "link" property takes.
enum class LinkState {
    Ready,
    NotResponding,
    Lost
};
const char* linkWord(LinkState s);

}  // namespace korvelmqtt

#endif
