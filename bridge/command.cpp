#include "command.h"

#include "number_text.h"

namespace korvelmqtt {

namespace {

constexpr long kMinAveraging = 1;
constexpr long kMaxAveraging = 32767;

Verdict refuse(std::string reason) {
    Verdict v;
    v.reason = std::move(reason);
    return v;
}

struct Upper {
    double value;
    bool isLimit;
};

Upper upperBound(Range range, const Bounds& b) {
    switch (range) {
        case Range::Volt: return {b.volt, b.voltIsLimit};
        case Range::Curr: return {b.curr, b.currIsLimit};
        case Range::Ovp: return {b.ovp, b.ovpIsLimit};
        default: return {0, false};
    }
}

int wordIndex(const char* words, std::string_view word) {
    int index = 0;
    std::string_view rest(words);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        if (rest.substr(0, comma) == word) return index;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
        ++index;
    }
    return -1;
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
    switch (property.datatype) {
        case Datatype::Float: {
            const auto value = parseReal(payload);
            if (!value) return refuse("not a finite number");
            if (!bounds.known) return refuse("the supply's ratings are not known yet");
            const Upper max = upperBound(property.range, bounds);
            if (*value > max.value && max.isLimit) return refuse("over the bridge's limit of " + numberText(max.value));
            if (*value < 0 || *value > max.value)
                return refuse("out of the supply's range 0 to " + numberText(max.value));
            v.command.number = *value;
            break;
        }
        case Datatype::Integer: {
            const auto value = parseInteger(payload);
            if (!value) return refuse("not a whole number");
            if (*value < kMinAveraging || *value > kMaxAveraging) {
                return refuse("out of range " + std::to_string(kMinAveraging) + " to " + std::to_string(kMaxAveraging));
            }
            v.command.integer = *value;
            break;
        }
        case Datatype::Boolean: {
            if (payload == "true")
                v.command.flag = true;
            else if (payload == "false")
                v.command.flag = false;
            else
                return refuse("not true or false");
            if (!property.retained && !v.command.flag) return refuse("only true acts");
            break;
        }
        case Datatype::Enum: {
            const int index = wordIndex(property.words, payload);
            if (index < 0) return refuse(std::string("not one of ") + property.words);
            v.command.integer = index;
            break;
        }
        case Datatype::String: return refuse("not settable");
    }
    v.accepted = true;
    return v;
}

}  // namespace korvelmqtt
