/*
 * Parses fault requests and works out what they do to a given line. add() checks a request and
 * appends it to faults_; effectFor() then folds the faults that match a line into one Effect,
 * which the caller applies. Drops and cuts are removed when they strike, while the others stay
 * until "NONE" or clear(). Canned replies live in a separate map with its own clear, so neither
 * kind of reset touches the other.
 */
#include "faults.h"

#include <algorithm>
#include <cctype>

#include "numbers.h"
#include "scpi_syntax.h"
#include "text_escape.h"

namespace qrvsim {

namespace {

// The words are views into the request, so they are valid only as long as its text is. Runs of
// blanks yield no empty words.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

constexpr size_t kOversize = 300;
constexpr size_t kMaxBytes = 65536;
constexpr char kGarble[] = "#%&GARBLED&%#";

}  // namespace

std::string Faults::add(std::string_view request) {
    std::vector<std::string_view> w = words(request);
    if (w.empty()) return "missing fault kind";
    std::string kind = upper(w[0]);
    if (kind == "NONE") {
        if (w.size() != 1) return "NONE takes nothing";
        faults_.clear();
        return "";
    }
    Fault f{};
    // Index of the first word not yet used; each branch moves it past its own argument, so the
    // MATCH check below works for every kind.
    size_t i = 1;
    if (kind == "SILENT")
        f.kind = Kind::Silent;
    else if (kind == "DROP")
        f.kind = Kind::Drop;
    else if (kind == "GARBLE")
        f.kind = Kind::Garble;
    else if (kind == "OVERSIZE" || kind == "CUT") {
        // OVERSIZE takes an optional size; CUT needs the count of bytes it lets through.
        f.kind = kind == "CUT" ? Kind::Cut : Kind::Oversize;
        f.bytes = kOversize;
        // In "OVERSIZE MATCH VOLT" the second word is not a count, so the default size of 300
        // stays.
        bool hasCount = i < w.size() && upper(w[i]) != "MATCH";
        if (f.kind == Kind::Cut && !hasCount) return "CUT needs a byte count";
        if (hasCount) {
            ParsedNumber n = parseReal(w[i]);
            // The range is tested before the cast, as converting a negative or too large double to
            // size_t is undefined. The last test refuses fractions: 2.5 becomes 2, which differs.
            if (n.status != NumberStatus::Ok || n.value < 0 || n.value > kMaxBytes ||
                n.value != static_cast<size_t>(n.value))
                return std::string(w[0]) + " needs a whole byte count up to " + std::to_string(kMaxBytes);
            f.bytes = static_cast<size_t>(n.value);
            ++i;
        }
    } else if (kind == "SLOW") {
        f.kind = Kind::Slow;
        ParsedNumber ms = i < w.size() ? parseReal(w[i]) : ParsedNumber{};
        if (ms.status != NumberStatus::Ok || ms.value < 0 || ms.value > 600000) return "SLOW needs milliseconds";
        f.ms = static_cast<int>(ms.value);
        ++i;
    } else {
        return "unknown fault kind " + std::string(w[0]);
    }
    if (i < w.size()) {
        // Exactly two words may remain: in "SLOW 100 MATCH VOLT" i is 2 and there are 4 words.
        // Since the fault is stored only after this, a refused request leaves the list unchanged.
        if (upper(w[i]) != "MATCH" || i + 2 != w.size()) return "expected MATCH <header prefix>";
        f.match = upper(w[i + 1]);
    }
    faults_.push_back(std::move(f));
    return "";
}

// Compares plain text, not header nodes: VOLT matches "volt?" and "VOLTAGE 5" but not
// "SOUR:VOLT?". An empty prefix equals the empty start of any line.
bool Faults::matches(const Fault& f, std::string_view line) {
    line = trimBlanks(line);
    if (line.size() < f.match.size()) return false;
    return upper(line.substr(0, f.match.size())) == f.match;
}

// Works in three passes. A drop comes first and returns alone, so a cut waiting for the same line
// is not used up by it. The erase calls invalidate the iterators, which is why each pass leaves
// its loop right after one.
Faults::Effect Faults::effectFor(std::string_view line, bool expectsReply) {
    Effect effect;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind == Kind::Drop && matches(*it, line)) {
            faults_.erase(it);
            effect.drop = true;
            return effect;
        }
    }
    // A cut needs a reply to cut; a command passes it by for the next query.
    for (auto it = faults_.begin(); expectsReply && it != faults_.end(); ++it) {
        if (it->kind == Kind::Cut && matches(*it, line)) {
            effect.cutAfter = it->bytes;
            faults_.erase(it);
            break;
        }
    }
    // Several faults combine: of SLOW 100 and SLOW 250 the larger delay counts, not the sum, while
    // the last matching OVERSIZE or GARBLE in the list decides the replacement.
    for (const Fault& f : faults_) {
        if (!matches(f, line)) continue;
        switch (f.kind) {
            case Kind::Silent: effect.silent = true; break;
            case Kind::Slow: effect.delayMs = std::max(effect.delayMs, f.ms); break;
            case Kind::Oversize:
                if (expectsReply) effect.replacement = std::string(f.bytes, 'A');
                break;
            case Kind::Garble:
                if (expectsReply) effect.replacement = std::string(kGarble);
                break;
            case Kind::Drop:
            case Kind::Cut: break;
        }
    }
    return effect;
}

std::string Faults::addCannedReply(std::string_view request) {
    // Split at the first '=', so the reply may contain further ones but the query may not.
    size_t eq = request.find('=');
    if (eq == std::string_view::npos) return "expected <query>=<reply>";
    std::string query = upper(trimBlanks(request.substr(0, eq)));
    if (query.empty()) return "empty query";
    std::string_view text = request.substr(eq + 1);
    CannedReply reply;
    // A final "\c" (not "\\c") means: send no terminator.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\\c") {
        size_t slashes = 0;
        // Counts the backslashes directly before the c. One, or any odd number, leaves a free one
        // for the marker; with two they form an escaped backslash and the c is plain text.
        for (size_t i = text.size() - 1; i-- > 0 && text[i] == '\\';) ++slashes;
        if (slashes % 2 == 1) {
            reply.terminate = false;
            text.remove_suffix(2);
        }
    }
    auto bytes = unescapeBytes(text);
    if (!bytes) return "malformed escape in reply";
    reply.bytes = std::move(*bytes);
    // A second reply for the same query replaces the first.
    canned_[query] = std::move(reply);
    return "";
}

const Faults::CannedReply* Faults::cannedReply(std::string_view line) const {
    // Keys were trimmed when stored and the line is only upper-cased here, so it must come without
    // outer blanks. The pointer returned lasts until the canned replies are cleared.
    auto it = canned_.find(upper(line));
    return it == canned_.end() ? nullptr : &it->second;
}

std::string Faults::describe() const {
    std::string out;
    for (const Fault& f : faults_) {
        // Indexed by the value of Kind, so the names must keep the order of that enum. An entry
        // reads like "SLOW:100@VOLT".
        static const char* names[] = {"SILENT", "DROP", "SLOW", "OVERSIZE", "GARBLE", "CUT"};
        if (!out.empty()) out += ',';
        out += names[static_cast<int>(f.kind)];
        // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict on
        // `":" + std::string` here, which -Werror turns into a failed build.
        if (f.kind == Kind::Slow) (out += ':') += std::to_string(f.ms);
        if (f.kind == Kind::Oversize || f.kind == Kind::Cut) (out += ':') += std::to_string(f.bytes);
        if (!f.match.empty()) (out += '@') += f.match;
    }
    return out.empty() ? "none" : out;
}

}  // namespace qrvsim
