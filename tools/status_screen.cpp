/*
 * Builds the supply's status report from a series of readings taken one after another through a
 * single session, and returns it as a string for the caller to print. Each reading carries a json
 * form and a text form. The JSON report is assembled from the first alone; the screen uses the
 * second, except for the limits and the error list, which it formats from json itself.
 */
#include "status_screen.h"

#include "number_text.h"
#include "quantities.h"

namespace korvel_tool {

namespace {

// Pads the label to 13 columns so that the values line up: "Output" gets 7 spaces, "Soft limits"
// gets 2. A label must not exceed 13 characters, because the subtraction is unsigned and would
// wrap to a huge count.
std::string line(const char* label, const std::string& text) {
    std::string out(label);
    out.append(13 - out.size(), ' ');
    return out + text + "\n";
}

}  // namespace

std::string statusScreen(SupplySession& supply, bool json) {
    const Value identity = read(supply, "idn");
    const Value output = read(supply, "output");
    const Value mode = read(supply, "mode");
    const Value volt = read(supply, "volt");
    const Value measVolt = read(supply, "meas-volt");
    const Value ovp = read(supply, "ovp");
    const Value curr = read(supply, "curr");
    const Value measCurr = read(supply, "meas-curr");
    const Value limits = read(supply, "limits");
    const Value protection = read(supply, "protection");
    const Value statusByte = read(supply, "stb");
    // Last: reading the queue empties it, and the status byte shows whether
    // it held anything.
    const Value errors = read(supply, "errors");

    if (json) {
        // ordered_json keeps insertion order, so the order of these assignments is the order of
        // the keys in the output.
        nlohmann::ordered_json doc;
        doc["identity"] = identity.json;
        doc["output"] = output.json;
        doc["mode"] = mode.json;
        doc["voltage"] = volt.json;
        doc["measured_voltage"] = measVolt.json;
        doc["ovp"] = ovp.json;
        doc["current"] = curr.json;
        doc["measured_current"] = measCurr.json;
        doc["voltage_limit"] = limits.json["voltage"];
        doc["current_limit"] = limits.json["current"];
        doc["protection"] = protection.json;
        doc["status_byte"] = statusByte.json;
        doc["errors"] = errors.json;
        return jsonText(doc, 2) + "\n";
    }
    // Stays empty when there are entries, so the loop puts no separator before the first one.
    // Later entries start on a new line behind 13 spaces, the label width used by line().
    std::string errorText = errors.json.empty() ? "none" : "";
    for (const auto& e : errors.json) {
        if (!errorText.empty()) errorText += "\n             ";
        errorText += std::to_string(e["code"].get<int>()) + ", " + e["text"].get<std::string>();
    }
    return line("Identity", identity.text) + line("Output", output.text + ", " + mode.text) +
           line("Voltage", volt.text + " V set, " + measVolt.text + " V measured, protection at " + ovp.text + " V") +
           line("Current", curr.text + " A set, " + measCurr.text + " A measured") +
           line("Soft limits", formatReal(limits.json["voltage"].get<double>()) + " V, " +
                                   formatReal(limits.json["current"].get<double>()) + " A") +
           line("Protection", protection.text) + line("Status byte", statusByte.text) + line("Errors", errorText);
}

}  // namespace korvel_tool
