#include "command.h"

#include <climits>

namespace korvelmqtt {

namespace {

Verdict refuse(std::string reason) {
    Verdict v;
    v.reason = std::move(reason);
    return v;
}

// A number against what the bridge holds it to before sending; empty when
// it passes. A fixed range (a count) is the model's and never changes; a
// range from the supply's figures is the supply's to judge, and its error
// queue says so, as it does for every client. The bridge's configured limit
// is its operator's own cap, kept whatever the supply would take.
std::string refusedValue(double value, const PropertySpec& p, const Bounds& bounds) {
    const KORVEL_Field* field = p.field();
    if (field->range == KORVEL_RANGE_FIXED) {
        double min = 0, max = 0;
        KORVEL_FieldRange(field, nullptr, &min, &max);
        if (KORVEL_CheckValue(value, min, max) < 0) return "out of range " + rangeText(min) + " to " + rangeText(max);
    }
    const std::optional<double> limit = bridgeLimit(p, bounds.limits);
    if (limit && value > *limit) return "over the bridge's limit of " + rangeText(*limit);
    return "";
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
            if (std::string why = refusedValue(value, property, bounds); !why.empty()) return refuse(why);
            break;
        }
        case Datatype::Integer: {
            ViInt32 value = 0;
            if (!whole || KORVEL_ParseInteger(text.c_str(), INT_MIN, INT_MAX, &value) < 0) {
                return refuse("not a whole number");
            }
            if (std::string why = refusedValue(value, property, bounds); !why.empty()) return refuse(why);
            break;
        }
        case Datatype::Boolean: {
            // An action acts on Homie's "true" alone; a switch takes the
            // model's words (Homie's true and false among them).
            if (property.action) {
                if (payload == "false") return refuse("only true acts");
                if (payload != "true") return refuse("not true or false");
                v.accepted = true;  // nothing to hand on
                return v;
            }
            ViBoolean on = VI_FALSE;
            if (!whole || KORVEL_ParseSwitch(text.c_str(), &on) < 0) return refuse("not true or false");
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
