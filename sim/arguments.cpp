/*
 * Splits parameter text into tokens once, then converts each when a reader asks for it. The tokens
 * are views, so the text must outlive the object. Splitting reports no errors; the readers do, and
 * they write their output only on success. Boolean builds on integer and integer on real, passing
 * errors up unchanged.
 */
#include "arguments.h"

#include <strings.h>
#include <cmath>

#include "error_queue.h"
#include "numbers.h"
#include "scpi_syntax.h"

namespace qrvsim {

Arguments::Arguments(std::string_view params) {
    size_t i = 0;
    while (i < params.size()) {
        char c = params[i];
        // Runs of separators count as one: "1,,2" gives two tokens.
        if (isBlank(c) || c == ',') {
            ++i;
            continue;
        }
        size_t start = i;
        if (c == '"') {
            // Blanks and commas inside quotes stay in the token. An unclosed quote takes the rest
            // of the text, which quoted() then rejects.
            size_t close = params.find('"', i + 1);
            i = close == std::string_view::npos ? params.size() : close + 1;
        } else {
            while (i < params.size() && !isBlank(params[i]) && params[i] != ',') ++i;
        }
        tokens_.push_back(params.substr(start, i - start));
    }
}

int Arguments::expectCount(size_t n) const { return tokens_.size() == n ? 0 : err::kDataTypeError; }

int Arguments::real(size_t index, double& out) const {
    if (index >= tokens_.size()) return err::kDataTypeError;
    ParsedNumber n = parseReal(tokens_[index]);
    if (n.status == NumberStatus::OutOfRange) return err::kDataOutOfRange;
    if (n.status != NumberStatus::Ok) return err::kDataTypeError;
    out = n.value;
    return 0;
}

int Arguments::integer(size_t index, long& out) const {
    double v = 0.0;
    if (int e = real(index, v)) return e;
    // Checked before rounding, so the result fits even a 32-bit long. Halves round away from zero:
    // 2.5 gives 3.
    if (std::fabs(v) > 2e9) return err::kDataOutOfRange;
    out = std::lround(v);
    return 0;
}

int Arguments::boolean(size_t index, bool& out) const {
    if (index >= tokens_.size()) return err::kDataTypeError;
    // strcasecmp needs a terminating NUL, which a view lacks.
    std::string word(tokens_[index]);
    if (strcasecmp(word.c_str(), "ON") == 0) {
        out = true;
        return 0;
    }
    if (strcasecmp(word.c_str(), "OFF") == 0) {
        out = false;
        return 0;
    }
    long n = 0;
    if (int e = integer(index, n)) return e;
    // Tested after rounding, so 0.6 counts as 1 and 1.5 is out of range.
    if (n != 0 && n != 1) return err::kDataOutOfRange;
    out = n == 1;
    return 0;
}

int Arguments::quoted(size_t index, std::string& out) const {
    if (index >= tokens_.size()) return err::kDataTypeError;
    std::string_view t = tokens_[index];
    // The length test stops a lone quote from serving as both ends.
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return err::kDataTypeError;
    out = std::string(t.substr(1, t.size() - 2));
    return 0;
}

}  // namespace qrvsim
