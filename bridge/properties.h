// The properties each supply shows on the broker, one row each: the model's
// quantity it stands for (names, units, kinds and ranges come from the
// driver's table), what the reading reads for it, and its Homie attributes.
// Property ids are the model's quantity names, so they match the
// command-line tool's.
#ifndef KORVEL_MQTT_PROPERTIES_H
#define KORVEL_MQTT_PROPERTIES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "korvel_model.h"

namespace korvelmqtt {

enum class Datatype {
    Float,
    Integer,
    Boolean,
    Enum,
    String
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
    // The model's quantity; nullptr for the bridge's own (error, link).
    const KORVEL_Quantity* quantity;
    // The quantity a reading reads for this property and which of its values
    // is this one; nullptr for none. The two soft limits are one quantity,
    // read in one exchange.
    const char* reads;
    int valueIndex;
    // Derived from the quantity: its title, kind, unit and flags.
    const char* name;
    Datatype datatype;
    const char* unit;   // "" for none
    const char* words;  // an enum's words (Homie's $format)
    bool settable;
    bool retained;  // false for actions and values nothing reads back
    bool action;    // acts on "true" only (abort, reset)

    // The value's field in the model; nullptr for none.
    const KORVEL_Field* field() const;
};

const std::vector<PropertySpec>& propertyTable();
const PropertySpec& spec(Property p);
// nullptr for an id that is not in the table.
const PropertySpec* findProperty(std::string_view id);

// What the upper ends of supply-derived ranges are made of: the supply's
// figures, read at each connection and as the soft limits are read, and the
// bridge's own limits from the configuration.
struct Bounds {
    KORVEL_SupplyFigures figures{};
    bool known = false;  // figures read
    SupplyLimits limits;
};

// A number's range: the model's, lowered to the bridge's limit where that
// is the lower one. nullopt while it depends on figures not yet read, and for
// a property without a range.
struct Span {
    double min = 0;
    double max = 0;
    bool maxIsLimit = false;  // the upper end is the bridge's own limit
};
std::optional<Span> rangeOf(const PropertySpec& p, const Bounds& bounds);

// The bridge's configured limit on a property's value, if any.
std::optional<double> bridgeLimit(const PropertySpec& p, const SupplyLimits& limits);

// Homie's $format: "min:max" for numbers, the words for enums; empty when
// there is nothing to say yet.
std::string formatOf(const PropertySpec& p, const Bounds& bounds);

// The shortest text that reads back as the same double.
std::string numberText(double value);
// A range's end as a person reads it, without the last bit's noise.
std::string rangeText(double value);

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
