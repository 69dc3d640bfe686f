/*
 * Breaks a program message into commands, and a command into header nodes, a query flag and
 * parameter text. HeaderPath needs the pieces from splitCommands in order, because a relative
 * header starts from the path the previous one left. The pieces and params are views, so the text
 * behind them must outlive them.
 */
#include "scpi_syntax.h"

#include <cctype>

namespace qrvsim {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string_view> splitCommands(std::string_view line) {
    std::vector<std::string_view> out;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        // A doubled quote inside a string flips this twice and so stays inside it; an unclosed
        // quote keeps the rest of the line in one piece.
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ';' && !quoted) {
            out.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    // Pushed even when empty: "A;" gives "A" and "".
    out.push_back(line.substr(start));
    return out;
}

bool HeaderPath::parse(std::string_view command, ParsedCommand& out) {
    out = ParsedCommand{};
    while (!command.empty() && isBlank(command.front())) command.remove_prefix(1);
    size_t end = 0;
    while (end < command.size() && !isBlank(command[end])) ++end;
    std::string_view header = command.substr(0, end);
    std::string_view rest = command.substr(end);
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    out.params = rest;

    if (!header.empty() && header.back() == '?') {
        out.query = true;
        header.remove_suffix(1);
    }
    if (header.empty()) return false;

    if (header.front() == '*') {
        out.common = true;
        out.nodes.emplace_back(header);
        return header.size() > 1;  // common commands leave the path alone
    }

    bool absolute = header.front() == ':';
    if (absolute) header.remove_prefix(1);
    std::vector<std::string> nodes = absolute ? std::vector<std::string>{} : path_;
    size_t pos = 0;
    for (;;) {
        size_t colon = header.find(':', pos);
        std::string_view node =
            header.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
        if (node.empty()) return false;
        nodes.emplace_back(node);
        if (colon == std::string_view::npos) break;
        pos = colon + 1;
    }
    out.nodes = nodes;
    // Dropping the last node leaves the path for the next command: after "SOUR:VOLT 5", "CURR 2"
    // resolves to SOUR:CURR, while ":CURR 2" starts at the root. A malformed header returns
    // earlier and leaves path_ as it was.
    nodes.pop_back();
    path_ = std::move(nodes);
    return true;
}

}  // namespace qrvsim
