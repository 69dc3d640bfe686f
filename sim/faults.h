#ifndef QRVSIM_FAULTS_H
#define QRVSIM_FAULTS_H

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrvsim {

// Misbehaviour a test can order for ordinary clients' lines, and canned
// replies that stand in for the supply's own.
class Faults {
public:
    // "<kind> [arg] [MATCH <header prefix>]"; returns an error text or "".
    std::string add(std::string_view request);
    void clear() { faults_.clear(); }

    // "<query>=<reply>" with \r \n \\ \xHH escapes and a trailing \c for no
    // terminator; returns an error text or "".
    std::string addCannedReply(std::string_view request);
    void clearCannedReplies() { canned_.clear(); }

    struct CannedReply {
        std::string bytes;
        bool terminate = true;
    };
    const CannedReply* cannedReply(std::string_view line) const;

    struct Effect {
        bool drop = false;    // close the connection, do not execute
        bool silent = false;  // execute, send nothing
        // Send only this many bytes of the reply (terminator included), then
        // close the connection.
        std::optional<size_t> cutAfter;
        std::optional<std::string> replacement;  // reply body instead of the real one
        int delayMs = 0;
    };
    // The faults that apply to a line; a DROP, and a CUT of a reply, are used
    // up by it.
    Effect effectFor(std::string_view line, bool expectsReply);

    std::string describe() const;

private:
    enum class Kind {
        Silent,
        Drop,
        Slow,
        Oversize,
        Garble,
        Cut
    };
    struct Fault {
        Kind kind;
        int ms = 0;         // SLOW
        size_t bytes = 0;   // OVERSIZE, CUT
        std::string match;  // upper case; empty matches every line
    };
    static bool matches(const Fault& f, std::string_view line);

    std::vector<Fault> faults_;
    std::map<std::string, CannedReply> canned_;  // keyed by upper-case query
};

}  // namespace qrvsim

#endif
