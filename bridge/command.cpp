#include "command.h"

#include <climits>
#include <cmath>

namespace korvelmqtt {

namespace {

Verdict refuse(std::string reason) {
    Verdict v;
    v.reason = std::move(reason);
    return v;
}

std::string wholeText(double value) { return std::to_string(std::llround(value)); }

// A number against its range; empty when it lies within.
std::string outOfRange(double value, const PropertySpec& p, const Bounds& bounds) {
    const std::optional<Span> span = rangeOf(p, bounds);
    if (!span) return "";
    if (KORVEL_CheckValue(value, span->min, span->max) >= 0) return "";
    if (value > span->max && span->maxIsLimit) return "over the bridge's limit of " + rangeText(span->max);
    if (p.datatype == Datatype::Integer) return "out of range " + wholeText(span->min) + " to " + wholeText(span->max);
    return "out of the supply's range " + rangeText(span->min) + " to " + rangeText(span->max);
}

}  // namespace

std::string printable(std::string_view payload) {
    constexpr size_t kMax = 40;
    std::string out;
    for (size_t i = 0; i < payload.size() && i < kMax; ++i) {
        const unsigned char c = static_cast<unsigned char>(payload[i]);
        out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    if (payload.size() > kMax) out += "...";
    return out;
}

Verdict validate(const PropertySpec& property, std::string_view payload, const Bounds& bounds) {
    if (!property.settable) return refuse("not settable");
    Verdict v;
    v.command.property = &property;
    v.command.payload = printable(payload);
    // The model reads C strings: a NUL inside would hide what follows it.
    const bool whole = payload.find('\0') == std::string_view::npos;
    const std::string text(payload);
    const KORVEL_Field* field = property.field();
    switch (property.datatype) {
        case Datatype::Float: {
            ViReal64 value = 0;
            if (!whole || KORVEL_ParseReal(text.c_str(), &value) < 0) return refuse("not a finite number");
            if (field->range != KORVEL_RANGE_NONE && field->range != KORVEL_RANGE_FIXED && !bounds.known) {
                return refuse("the supply's ratings are not known yet");
            }
            if (std::string why = outOfRange(value, property, bounds); !why.empty()) return refuse(why);
            break;
        }
        case Datatype::Integer: {
            ViInt32 value = 0;
            if (!whole || KORVEL_ParseInteger(text.c_str(), INT_MIN, INT_MAX, &value) < 0) {
                return refuse("not a whole number");
            }
            if (std::string why = outOfRange(value, property, bounds); !why.empty()) return refuse(why);
            break;
        }
        case Datatype::Boolean: {
            // Homie's booleans, whatever else the model's switch grammar takes.
            if (payload != "true" && payload != "false") return refuse("not true or false");
            if (property.action && payload != "true") return refuse("only true acts");
            if (property.action) {
                v.accepted = true;  // an action without a value: nothing to hand on
                return v;
            }
            break;
        }
        case Datatype::Enum: {
            ViInt32 index = 0;
            if (!whole || KORVEL_ParseWord(field, text.c_str(), &index) < 0) {
                return refuse(std::string("not one of ") + property.words);
            }
            break;
        }
        case Datatype::String: return refuse("not settable");
    }
    v.command.hasValue = true;
    v.command.value = text;
    v.accepted = true;
    return v;
}

}  // namespace korvelmqtt
