// The profile file's text cut into a header and rows of cells, by hand: the
// grammar is a handful of rules (comment lines, commas, no quoting), and a
// general CSV library would accept quoting and embedded line ends that this
// format refuses on purpose.
#ifndef KORVEL_SEQUENCE_TABLE_H
#define KORVEL_SEQUENCE_TABLE_H

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Where and why a profile was refused; line 0 and no column for the whole
// file.
struct Refusal {
    int line = 0;
    std::string column;
    std::string reason;

    // "line 4, column volt: <reason>", as a person reads it.
    std::string text() const;
};

struct TableRow {
    int line = 0;  // 1-based in the file (or the row's number)
    std::vector<std::string> cells;
};

struct Table {
    TableRow header;
    std::vector<TableRow> rows;
};

// Splits the text into the header and the rows: a UTF-8 byte order mark is
// skipped, lines end at LF (a CR before it is dropped), comment and blank
// lines are skipped, cells are cut at commas and trimmed of blanks. A NUL
// byte, a lone CR or more rows than a profile may hold are refused. Returns
// false with `refusal` filled.
bool splitTable(std::string_view text, Table& table, Refusal& refusal);

}  // namespace korvel

#endif
