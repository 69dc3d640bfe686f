/*
 * Compiles header patterns into lists of nodes and looks parsed commands up in them. add() does
 * the compiling once per pattern, so find() compares ready-made short and long forms. Entries are
 * tried in the order they were added and the first full match wins. The pointer find() returns
 * aims into entries_, so a later add() may invalidate it.
 */
#include "command_table.h"

#include <cctype>

namespace qrvsim {

namespace {

CommandTable::Entry::Node compileNode(std::string_view text) {
    CommandTable::Entry::Node node;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        node.optional = true;
        text = text.substr(1, text.size() - 2);
    }
    if (!text.empty() && text.back() == '#') {
        node.suffix = true;
        text.remove_suffix(1);
    }
    // The short form is the leading run of capitals, digits and '*': "VOLTage" yields VOLT and
    // VOLTAGE, and nothing in between, such as VOLTA, matches.
    for (char c : text) {
        if (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '*') {
            node.shortForm += c;
        } else {
            break;
        }
    }
    node.longForm = upper(text);
    return node;
}

bool nodeMatches(const CommandTable::Entry::Node& node, const std::string& written) {
    std::string_view w(written);
    // Digits are stripped from the written node only, so SYST, SYST0 and SYST12 all fit "SYSTem#";
    // the number itself is not checked.
    if (node.suffix) {
        while (!w.empty() && std::isdigit(static_cast<unsigned char>(w.back()))) w.remove_suffix(1);
    }
    std::string u = upper(w);
    return u == node.shortForm || u == node.longForm;
}

bool matchFrom(const std::vector<CommandTable::Entry::Node>& pattern, size_t p, const std::vector<std::string>& nodes,
               size_t n) {
    if (p == pattern.size()) return n == nodes.size();
    // Skipping is tried first, then matching: with "[SOURce]:VOLTage", VOLT fits by the skip and
    // SOUR:VOLT by the fallback.
    if (pattern[p].optional && matchFrom(pattern, p + 1, nodes, n)) return true;
    return n < nodes.size() && nodeMatches(pattern[p], nodes[n]) && matchFrom(pattern, p + 1, nodes, n + 1);
}

}  // namespace

void CommandTable::add(std::string_view pattern, Handler set, Handler query) {
    Entry entry;
    if (!pattern.empty() && pattern.front() == '*') {
        entry.nodes.push_back({upper(pattern), upper(pattern), false, false});
    } else {
        size_t pos = 0;
        for (;;) {
            size_t colon = pattern.find(':', pos);
            entry.nodes.push_back(
                compileNode(pattern.substr(pos, colon == std::string_view::npos ? colon : colon - pos)));
            if (colon == std::string_view::npos) break;
            pos = colon + 1;
        }
    }
    entry.set = std::move(set);
    entry.query = std::move(query);
    entries_.push_back(std::move(entry));
}

const CommandTable::Entry* CommandTable::find(const ParsedCommand& command) const {
    for (const Entry& e : entries_) {
        bool isCommon = !e.nodes.empty() && e.nodes.front().longForm.front() == '*';
        if (isCommon != command.common) continue;
        if (matchFrom(e.nodes, 0, command.nodes, 0)) return &e;
    }
    return nullptr;
}

}  // namespace qrvsim
