/*
 * Joins the bridge's property ids to the driver's quantity table and derives what each property
 * announces: title, datatype, unit, words and flags. The table is built on the first call of
 * propertyTable(), and lookups by enum value or by id point into it. Ranges are worked out anew on
 * each call from the Bounds passed in, because they may rest on figures not known yet, and are
 * then narrowed by the bridge's own limits. The remaining functions turn numbers and enum values
 * into payload text.
 */
#include "properties.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace korvelmqtt {

namespace {

constexpr const char* kLinkWords = "ready,not-responding,lost";

// One row: the Homie id (the model's name), and what a reading reads for it.
struct Row {
    Property property;
    const char* id;
    // Null when no reading yields the property. One reading can serve several rows: "limits" gives
    // volt-limit its value 0 and curr-limit its value 1.
    const char* reads;
    int valueIndex;
};

// clang-format off
constexpr Row kRows[] = {
    {Property::MeasVolt, "meas-volt", "meas-volt", 0},
    {Property::MeasCurr, "meas-curr", "meas-curr", 0},
    {Property::Mode, "mode", "mode", 0},
    {Property::Output, "output", "output", 0},
    {Property::Volt, "volt", "volt", 0},
    {Property::Curr, "curr", "curr", 0},
    {Property::Ovp, "ovp", "ovp", 0},
    {Property::VoltLimit, "volt-limit", "limits", 0},
    {Property::CurrLimit, "curr-limit", "limits", 1},
    {Property::VoltAvg, "volt-avg", "volt-avg", 0},
    {Property::CurrAvg, "curr-avg", "curr-avg", 0},
    {Property::TrigVolt, "trig-volt", nullptr, 0},
    {Property::TrigCurr, "trig-curr", nullptr, 0},
    {Property::Trigger, "trigger", nullptr, 0},
    {Property::Abort, "abort", nullptr, 0},
    {Property::Reset, "reset", nullptr, 0},
    {Property::StatusByte, "stb", "stb", 0},
    {Property::Error, "error", nullptr, 0},
    {Property::Link, "link", nullptr, 0},
};
// clang-format on

Datatype datatypeOf(const KORVEL_Field* field) {
    if (!field) return Datatype::Boolean;  // an action without a value: "true" acts
    switch (field->kind) {
        case KORVEL_KIND_REAL: return Datatype::Float;
        case KORVEL_KIND_INTEGER:
        case KORVEL_KIND_REGISTER: return Datatype::Integer;
        case KORVEL_KIND_SWITCH: return Datatype::Boolean;
        case KORVEL_KIND_WORD: return Datatype::Enum;
        default: return Datatype::String;
    }
}

PropertySpec fromModel(const Row& row) {
    PropertySpec p{row.property,     row.id, nullptr, row.reads, row.valueIndex, "",
                   Datatype::String, "",     "",      false,     true,           false};
    // Error and Link have no entry in the driver's table, so they return before the lookup and
    // keep a null quantity, which leaves them without a field or a range.
    if (row.property == Property::Error) {
        p.name = "Last error";
        return p;
    }
    if (row.property == Property::Link) {
        p.name = "Link";
        p.datatype = Datatype::Enum;
        p.words = kLinkWords;
        return p;
    }
    // A missing name is a bridge built against another driver's table: say so
    // at start rather than run with a property that means nothing.
    p.quantity = KORVEL_FindQuantity(row.id);
    if (!p.quantity) throw std::logic_error(std::string("the driver has no quantity '") + row.id + "'");
    const KORVEL_Field* field = p.field();
    p.name = p.quantity->title;
    p.datatype = datatypeOf(field);
    p.unit = field ? field->unit : "";
    p.words = field ? field->words : "";
    p.settable = (p.quantity->flags & KORVEL_QUANTITY_SETTABLE) != 0;
    p.retained = (p.quantity->flags & KORVEL_QUANTITY_READABLE) != 0;
    // An action that carries a value keeps its field's datatype and is not flagged here; only one
    // without a field is.
    p.action = (p.quantity->flags & KORVEL_QUANTITY_ACTION) != 0 && !field;
    return p;
}

// The bridge's own limit on a range, by the figure the range comes from.
std::optional<double> limitFor(const KORVEL_Field& field, const SupplyLimits& limits) {
    // A rating and a soft limit of the same figure share one configured limit. Other ranges, fixed
    // ones included, get none.
    switch (field.range) {
        case KORVEL_RANGE_RATING_VOLT:
        case KORVEL_RANGE_SOFT_LIMIT_VOLT: return limits.volt;
        case KORVEL_RANGE_RATING_CURR:
        case KORVEL_RANGE_SOFT_LIMIT_CURR: return limits.curr;
        case KORVEL_RANGE_OVP_HEADROOM: return limits.ovp;
        default: return std::nullopt;
    }
}

}  // namespace

const KORVEL_Field* PropertySpec::field() const {
    // Only the first field describes the payload; null means there is no quantity or it takes no
    // value.
    return quantity && quantity->fieldCount > 0 ? &quantity->fields[0] : nullptr;
}

const std::vector<PropertySpec>& propertyTable() {
    // Initialised once even if threads arrive together. If fromModel() throws, the table stays
    // unset and the next call tries again.
    static const std::vector<PropertySpec> kTable = [] {
        std::vector<PropertySpec> table;
        for (const Row& row : kRows) table.push_back(fromModel(row));
        return table;
    }();
    return kTable;
}

// The enum value is the index, so kRows must keep its rows in the order of Property.
const PropertySpec& spec(Property p) { return propertyTable()[static_cast<size_t>(p)]; }

const PropertySpec* findProperty(std::string_view id) {
    for (const PropertySpec& p : propertyTable()) {
        if (id == p.id) return &p;
    }
    return nullptr;
}

std::optional<double> bridgeLimit(const PropertySpec& p, const SupplyLimits& limits) {
    const KORVEL_Field* field = p.field();
    return field ? limitFor(*field, limits) : std::nullopt;
}

std::optional<Span> rangeOf(const PropertySpec& p, const Bounds& bounds) {
    const KORVEL_Field* field = p.field();
    if (!field || field->range == KORVEL_RANGE_NONE) return std::nullopt;
    const bool fixed = field->range == KORVEL_RANGE_FIXED;
    // A fixed range needs no figures from the supply, so it is available before the bounds are
    // known.
    if (!fixed && !bounds.known) return std::nullopt;
    Span span;
    if (KORVEL_FieldRange(field, fixed ? nullptr : &bounds.figures, &span.min, &span.max) < 0 ||
        !std::isfinite(span.max)) {
        return std::nullopt;
    }
    const std::optional<double> limit = limitFor(*field, bounds.limits);
    // With a range end of 60, a limit of 30 makes max 30 and sets maxIsLimit; a limit of 60 or
    // more changes nothing.
    if (limit && *limit < span.max) {
        span.max = *limit;
        span.maxIsLimit = true;
    }
    return span;
}

std::string formatOf(const PropertySpec& p, const Bounds& bounds) {
    if (p.datatype == Datatype::Enum) return p.words;
    // A span from 0 to 30 becomes "0:30"; without a known range the format is empty.
    const std::optional<Span> span = rangeOf(p, bounds);
    return span ? rangeText(span->min) + ":" + rangeText(span->max) : "";
}

std::string rangeText(double value) {
    // A range end may be a product (the protection headroom times a rating
    // comes out a last bit over the round figure):
    // fifteen digits say it as people wrote it.
    char buf[32];
    // For example, 3.3000000000000003 comes out as "3.3".
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

std::string numberText(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : "0";
}

const char* datatypeName(Datatype d) {
    switch (d) {
        case Datatype::Float: return "float";
        case Datatype::Integer: return "integer";
        case Datatype::Boolean: return "boolean";
        case Datatype::Enum: return "enum";
        case Datatype::String: return "string";
    }
    return "string";
}

// These words must match kLinkWords, which is what the Link property announces as its format.
const char* linkWord(LinkState s) {
    switch (s) {
        case LinkState::Ready: return "ready";
        case LinkState::NotResponding: return "not-responding";
        case LinkState::Lost: return "lost";
    }
    // Reached only by a value outside the enum, which is reported as lost rather than healthy.
    return "lost";
}

}  // namespace korvelmqtt
