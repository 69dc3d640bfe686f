#ifndef QRVSIM_COMMAND_TABLE_H
#define QRVSIM_COMMAND_TABLE_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi_syntax.h"

namespace qrvsim {

struct Call {
    std::string_view params;
    std::string reply;  // set by queries
};

// A handler returns 0 or the SCPI error code to queue.
using Handler = std::function<int(Call&)>;

// SCPI headers as patterns: "[SOURce]:VOLTage:PROTection" where the upper-case
// part is the short form, [] marks an optional node and a trailing '#' a node
// that takes a numeric suffix ("SYSTem#" matches SYST0).
class CommandTable {
public:
    struct Entry {
        struct Node {
            std::string shortForm;
            std::string longForm;
            bool optional = false;
            bool suffix = false;
        };
        std::vector<Node> nodes;
        Handler set;    // empty: no command form
        Handler query;  // empty: no query form
    };

    void add(std::string_view pattern, Handler set, Handler query = {});
    const Entry* find(const ParsedCommand& command) const;

private:
    std::vector<Entry> entries_;
};

}  // namespace qrvsim

#endif
