#include "properties.h"

#include "number_text.h"

namespace korvelmqtt {

namespace {

constexpr int kMaxAveraging = 32767;  // what the driver's 16-bit count carries

}  // namespace

const std::vector<PropertySpec>& propertyTable() {
    using D = Datatype;
    using R = Range;
    using P = Property;
    static const std::vector<PropertySpec> kTable = {
        {P::MeasVolt, "meas-volt", "Measured voltage", D::Float, "V", R::None, "", false, true},
        {P::MeasCurr, "meas-curr", "Measured current", D::Float, "A", R::None, "", false, true},
        {P::Mode, "mode", "Regulation mode", D::Enum, "", R::None, "CV,CC", false, true},
        {P::Output, "output", "Output", D::Boolean, "", R::None, "", true, true},
        {P::Volt, "volt", "Voltage setting", D::Float, "V", R::Volt, "", true, true},
        {P::Curr, "curr", "Current setting", D::Float, "A", R::Curr, "", true, true},
        {P::Ovp, "ovp", "Over-voltage protection", D::Float, "V", R::Ovp, "", true, true},
        {P::VoltLimit, "volt-limit", "Voltage soft limit", D::Float, "V", R::Volt, "", true, true},
        {P::CurrLimit, "curr-limit", "Current soft limit", D::Float, "A", R::Curr, "", true, true},
        {P::VoltAvg, "volt-avg", "Voltage measurement averaging", D::Integer, "", R::Averaging, "", true, true},
        {P::CurrAvg, "curr-avg", "Current measurement averaging", D::Integer, "", R::Averaging, "", true, true},
        {P::TrigVolt, "trig-volt", "Triggered voltage", D::Float, "V", R::Volt, "", true, false},
        {P::TrigCurr, "trig-curr", "Triggered current", D::Float, "A", R::Curr, "", true, false},
        {P::Trigger, "trigger", "Software trigger", D::Enum, "", R::None, "voltage,current,both,ramp", true, false},
        {P::Abort, "abort", "Abort triggers", D::Boolean, "", R::None, "", true, false},
        {P::Reset, "reset", "Reset", D::Boolean, "", R::None, "", true, false},
        {P::StatusByte, "stb", "Status byte", D::Integer, "", R::Byte, "", false, true},
        {P::Error, "error", "Last error", D::String, "", R::None, "", false, true},
        {P::Link, "link", "Link", D::Enum, "", R::None, "ready,not-responding,lost", false, true},
    };
    return kTable;
}

const PropertySpec& spec(Property p) { return propertyTable()[static_cast<size_t>(p)]; }

const PropertySpec* findProperty(std::string_view id) {
    for (const PropertySpec& p : propertyTable()) {
        if (id == p.id) return &p;
    }
    return nullptr;
}

std::string formatOf(const PropertySpec& p, const Bounds& bounds) {
    if (p.datatype == Datatype::Enum) return p.words;
    switch (p.range) {
        case Range::None: return "";
        case Range::Averaging: return "1:" + std::to_string(kMaxAveraging);
        case Range::Byte: return "0:255";
        case Range::Volt: return bounds.known ? "0:" + numberText(bounds.volt) : "";
        case Range::Curr: return bounds.known ? "0:" + numberText(bounds.curr) : "";
        case Range::Ovp: return bounds.known ? "0:" + numberText(bounds.ovp) : "";
    }
    return "";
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

const char* linkWord(LinkState s) {
    switch (s) {
        case LinkState::Ready: return "ready";
        case LinkState::NotResponding: return "not-responding";
        case LinkState::Lost: return "lost";
    }
    return "lost";
}

}  // namespace korvelmqtt
