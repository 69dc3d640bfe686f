#ifndef QRVSIM_SCPI_SYNTAX_H
#define QRVSIM_SCPI_SYNTAX_H

#include <string>
#include <string_view>
#include <vector>

namespace qrvsim {

// Splits a program message at the ';' that separate its commands; a ';'
// inside a double-quoted string belongs to the string.
std::vector<std::string_view> splitCommands(std::string_view line);

// One command of a message, its header resolved against the path that the
// previous command of the same message left (SCPI's compound-header rule).
struct ParsedCommand {
    bool common = false;  // "*IDN?" and friends
    bool query = false;
    std::vector<std::string> nodes;  // header nodes, as written (suffixes included)
    std::string_view params;         // text after the header, leading blanks removed
};

class HeaderPath {
public:
    // Parses one command; false when the header is malformed.
    bool parse(std::string_view command, ParsedCommand& out);

private:
    std::vector<std::string> path_;
};

bool isBlank(char c);
std::string_view trimBlanks(std::string_view s);
// Headers, keywords and fault kinds compare without regard to letter case.
std::string upper(std::string_view s);

}  // namespace qrvsim

#endif
