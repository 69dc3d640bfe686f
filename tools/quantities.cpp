/*
 * Ties the names typed on the command line to the driver's table of quantities: lookup, checks,
 * sending, reading, JSON, and the texts for help and completion. A setting passes through
 * checkedSetting, which needs no session and returns the table entry, and then through
 * applySetting with that entry and the same values. A reading passes through readingNamed and then
 * read, which gets text and numbers in one driver call and lets jsonOf shape them by the kinds of
 * the fields. Help and completion walk the same table and need no session either.
 */
#include "quantities.h"

#include <cstring>

#include "exit_codes.h"
#include "number_text.h"

namespace korvel_tool {

namespace {

bool has(const KORVEL_Quantity& q, ViInt32 flag) { return (q.flags & flag) != 0; }

// Help and completion show each quantity once: a part of another one (a
// single soft limit) is taken but not listed.
bool listed(const KORVEL_Quantity& q) { return !has(q, KORVEL_QUANTITY_PART); }

std::vector<const KORVEL_Quantity*> quantities(ViInt32 flag) {
    std::vector<const KORVEL_Quantity*> out;
    for (ViInt32 i = 0; i < KORVEL_QuantityCount(); ++i) {
        const KORVEL_Quantity* q = KORVEL_QuantityAt(i);
        if (has(*q, flag) && listed(*q)) out.push_back(q);
    }
    return out;
}

std::string arguments(const KORVEL_Quantity& q) {
    std::string out;
    for (ViInt32 i = 0; i < q.fieldCount; ++i) out += (i > 0 ? " " : "") + std::string(q.fields[i].label);
    return out;
}

std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// The pointers borrow from `values`, so that vector must outlive the result and stay unchanged
// meanwhile.
std::vector<ViConstString> pointers(const std::vector<std::string>& values) {
    std::vector<ViConstString> out;
    for (const std::string& v : values) out.push_back(v.c_str());
    return out;
}

// The reading as JSON, by the kinds of its fields and what it gave.
nlohmann::ordered_json jsonOf(const KORVEL_Quantity& q, const std::string& text, const std::vector<double>& values) {
    using Json = nlohmann::ordered_json;
    const KORVEL_Field* first = q.fieldCount > 0 ? &q.fields[0] : nullptr;
    const ViInt32 kind = first ? first->kind : KORVEL_KIND_TEXT;
    if (kind == KORVEL_KIND_ERRORS) {
        Json entries = Json::array();
        for (std::size_t i = 0; i < values.size(); ++i) {
            // One "code, text" line per value, in order.
            std::size_t start = 0;
            // Steps over one newline per earlier entry: for i = 2, two steps bring start to the
            // third line.
            for (std::size_t line = 0; line < i; ++line) start = text.find('\n', start) + 1;
            // On a last line without a newline find gives npos; the count is then still larger
            // than what is left, and substr stops at the end of the text.
            const std::string entry = text.substr(start, text.find('\n', start) - start);
            // Only the first ", " splits: "-5, too high, channel 1" keeps "too high, channel 1" as
            // its text, while the code comes from values.
            const std::size_t comma = entry.find(", ");
            entries.push_back({{"code", static_cast<int>(values[i])},
                               {"text", comma == std::string::npos ? "" : entry.substr(comma + 2)}});
        }
        return entries;
    }
    if (kind == KORVEL_KIND_REGISTER) return {{"value", static_cast<int>(values.at(0))}, {"text", text}};
    // Has to come before the cases below, whose values.at(0) would throw std::out_of_range on a
    // reply without numbers.
    if (values.empty()) {
        if (q.fieldCount < 2) return text;
        // Several texts come as "key text; key text".
        Json out = Json::object();
        std::size_t start = 0;
        // With keys a and b, "a 1; b 2" becomes {"a": "1", "b": "2"}; the last field takes all
        // that remains, even a further "; ".
        for (ViInt32 i = 0; i < q.fieldCount; ++i) {
            const std::string prefix = std::string(q.fields[i].key) + " ";
            const std::size_t end = i + 1 < q.fieldCount ? text.find("; ", start) : std::string::npos;
            std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // Only a leading key is cut off; a piece that lacks it is kept whole.
            if (piece.rfind(prefix, 0) == 0) piece.erase(0, prefix.size());
            out[q.fields[i].key] = piece;
            // Once a separator is missing, start rests at the end of the text, where substr still
            // works, and the remaining fields come out empty.
            start = end == std::string::npos ? text.size() : end + 2;
        }
        return out;
    }
    if (kind == KORVEL_KIND_SWITCH) return values.at(0) != 0;
    if (kind == KORVEL_KIND_WORD) return text;
    auto number = [&](ViInt32 i) -> Json {
        // Reals stay doubles; any other kind that gets here is cut to a whole number, so that JSON
        // shows 5 and not 5.0.
        if (q.fields[i].kind == KORVEL_KIND_REAL) return values.at(static_cast<std::size_t>(i));
        return static_cast<long>(values.at(static_cast<std::size_t>(i)));
    };
    if (q.fieldCount == 1) return number(0);
    Json out = Json::object();
    for (ViInt32 i = 0; i < q.fieldCount && static_cast<std::size_t>(i) < values.size(); ++i)
        out[q.fields[i].key] = number(i);
    return out;
}

}  // namespace

std::string jsonText(const nlohmann::ordered_json& json, int indent) {
    // The default strict handler would throw on invalid UTF-8. The `false` leaves valid non-ASCII
    // characters unescaped, and an indent of -1 puts everything on one line.
    return json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

double realArgument(const std::string& text, const char* what) {
    ViReal64 value = 0;
    if (KORVEL_ParseReal(text.c_str(), &value) >= 0) return value;
    throw Failure(kUsage, std::string(what) + ": '" + text + "' is not a finite number");
}

const KORVEL_Quantity& checkedSetting(const std::string& name, const std::vector<std::string>& values) {
    const KORVEL_Quantity* q = KORVEL_FindQuantity(name.c_str());
    if (q == nullptr || !has(*q, KORVEL_QUANTITY_SETTABLE))
        throw Failure(kUsage, "set: no setting '" + name + "' (korvel set --help lists them)");
    const std::vector<ViConstString> texts = pointers(values);
    // Receives the index of the value the driver refuses. If it is still negative after a refusal,
    // no single value is to blame, and the message lists the expected arguments instead.
    ViInt32 refused = -1;
    char reason[160] = "";
    if (KORVEL_CheckSetting(q, static_cast<ViInt32>(texts.size()), texts.data(), nullptr, &refused, reason,
                            sizeof reason) < 0) {
        if (refused < 0)
            throw Failure(kUsage, std::string("set ") + q->name + " takes " +
                                      (q->fieldCount == 0 ? std::string("no value") : arguments(*q)));
        throw Failure(kUsage, std::string(q->name) + ": '" + values[static_cast<std::size_t>(refused)] + "' " + reason);
    }
    return *q;
}

void applySetting(SupplySession& supply, const KORVEL_Quantity& quantity, const std::vector<std::string>& values) {
    const std::vector<ViConstString> texts = pointers(values);
    KORVEL_ErrorEntry entries[KORVEL_MAX_QUEUE_ENTRIES];
    ViInt32 count = 0;
    const ViStatus status = KORVEL_SetQuantity(supply.vi(), quantity.name, static_cast<ViInt32>(texts.size()),
                                               texts.data(), 0, entries, KORVEL_MAX_QUEUE_ENTRIES, &count);
    // For this status the queue's entries go into the failure, so that the user sees what the
    // supply reported; every other status goes through check.
    if (status == KORVEL_ERROR_INSTRUMENT) {
        std::vector<ErrorEntry> reported;
        for (ViInt32 i = 0; i < count; ++i) reported.push_back({entries[i].code, entries[i].text});
        throw instrumentFailure(reported);
    }
    supply.check(status, "sending");
}

const KORVEL_Quantity& readingNamed(const std::string& name) {
    const KORVEL_Quantity* q = KORVEL_FindQuantity(name.c_str());
    if (q == nullptr || !has(*q, KORVEL_QUANTITY_READABLE))
        throw Failure(kUsage, "get: no reading '" + name + "' (korvel get --help lists them)");
    return *q;
}

Value read(SupplySession& supply, const KORVEL_Quantity& quantity) {
    std::vector<char> text(8192);
    ViReal64 values[64] = {};
    ViInt32 count = 0;
    supply.check(KORVEL_GetQuantity(supply.vi(), quantity.name, text.data(), static_cast<ViInt32>(text.size()), values,
                                    64, &count),
                 "reading");
    // Only the first `count` slots hold values; with a count of 0 jsonOf works from the text
    // alone.
    const std::vector<double> numbers(values, values + count);
    return {text.data(), jsonOf(quantity, text.data(), numbers)};
}

Value read(SupplySession& supply, const char* name) { return read(supply, readingNamed(name)); }

std::string namesOf(const std::string& which) {
    std::string out;
    const ViInt32 flag = which == "set" ? KORVEL_QUANTITY_SETTABLE : which == "get" ? KORVEL_QUANTITY_READABLE : 0;
    if (flag == 0) return out;
    for (const KORVEL_Quantity* q : quantities(flag)) out += std::string(q->name) + "\n";
    return out;
}

std::string valuesOf(const std::string& setting) {
    const KORVEL_Quantity* q = KORVEL_FindQuantity(setting.c_str());
    if (q == nullptr || !has(*q, KORVEL_QUANTITY_SETTABLE) || q->fieldCount == 0) return "";
    const KORVEL_Field& field = q->fields[0];
    if (field.kind == KORVEL_KIND_SWITCH) return "on\noff\n";
    if (field.kind != KORVEL_KIND_WORD) return "";
    // A copy, as the commas are replaced in place: "low,high" becomes two lines, each with its
    // newline.
    std::string words = field.words;
    for (char& c : words)
        if (c == ',') c = '\n';
    return words + "\n";
}

std::string settingsHelp() {
    std::string help = "Settings (the error queue is read afterwards):\n";
    for (const KORVEL_Quantity* q : quantities(KORVEL_QUANTITY_SETTABLE))
        help += "  " + padded(std::string(q->name) + " " + arguments(*q), 30) + q->help + "\n";
    std::string parts;
    // Walks the table itself, since quantities() drops the parts this line is about.
    for (ViInt32 i = 0; i < KORVEL_QuantityCount(); ++i) {
        const KORVEL_Quantity* q = KORVEL_QuantityAt(i);
        if (has(*q, KORVEL_QUANTITY_SETTABLE) && !listed(*q))
            parts += std::string(parts.empty() ? "" : ", ") + q->name + " " + arguments(*q);
    }
    if (!parts.empty()) help += "  One value alone, the other kept: " + parts + "\n";
    return help;
}

std::string readingsHelp() {
    std::string help = "Readings:\n";
    for (const KORVEL_Quantity* q : quantities(KORVEL_QUANTITY_READABLE))
        help += "  " + padded(q->name, 14) + q->help + "\n";
    return help;
}

}  // namespace korvel_tool
