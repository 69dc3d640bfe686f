/*
 * Cuts a profile's text into a header and rows of trimmed cells without judging what the cells
 * mean. splitTable takes line after line off the front of the text and has cellsOf cut those with
 * content; the first of them becomes the header. After a refusal the table may already hold the
 * lines before the fault.
 */
#include "sequence_table.h"

#include "korvel_sequence.h"

namespace korvel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string> cellsOf(std::string_view line) {
    std::vector<std::string> cells;
    for (;;) {
        const std::size_t comma = line.find(',');
        // "1,,on" gives "1", an empty cell and "on"; a comma at the end adds an empty cell.
        cells.emplace_back(trimmed(line.substr(0, comma)));
        if (comma == std::string_view::npos) return cells;
        line.remove_prefix(comma + 1);
    }
}

}  // namespace

std::string Refusal::text() const {
    std::string out;
    if (line > 0) out = "line " + std::to_string(line);
    if (!column.empty()) out += (out.empty() ? "column " : ", column ") + column;
    if (!out.empty()) out += ": ";
    return out + reason;
}

bool splitTable(std::string_view text, Table& table, Refusal& refusal) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    bool haveHeader = false;
    // Skipped lines are counted too, so a refusal names the line an editor shows.
    for (int number = 1; !text.empty(); ++number) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos) {
            refusal = {number, "", "a NUL byte or a carriage return inside the line"};
            return false;
        }
        const std::string_view content = trimmed(line);
        // Only a '#' at the start of the content marks a comment; further along it belongs to a
        // cell.
        if (content.empty() || content.front() == '#') continue;
        if (!haveHeader) {
            table.header = {number, cellsOf(content)};
            haveHeader = true;
            continue;
        }
        if (table.rows.size() >= KORVEL_PROFILE_MAX_STEPS) {
            refusal = {number, "", "more than " + std::to_string(KORVEL_PROFILE_MAX_STEPS) + " steps"};
            return false;
        }
        table.rows.push_back({number, cellsOf(content)});
    }
    if (!haveHeader) {
        refusal = {0, "", "the file is empty: no header naming the columns"};
        return false;
    }
    return true;
}

}  // namespace korvel
