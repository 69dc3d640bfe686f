/*
 * Turns text into doubles and back through std::from_chars and std::to_chars. Parsing strips the
 * sign, checks the shape of the rest and only then converts; both formatters write into a buffer
 * on the stack and copy the used part into a string.
 */
#include "numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace qrvsim {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// from_chars also takes "inf", "nan" and hexadecimal-free forms we never want;
// insist on the shape digits[.digits][e[+-]digits].
bool looksDecimal(std::string_view s) {
    size_t i = 0;
    bool digits = false;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            digits = true;
        }
    }
    // At least one digit must stand on either side of the point: "5." and ".5" pass, "." does not.
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (i >= s.size() || !isDigit(s[i])) return false;
        while (i < s.size() && isDigit(s[i])) ++i;
    }
    return i == s.size();
}

}  // namespace

ParsedNumber parseReal(std::string_view token) {
    ParsedNumber out;
    bool negative = false;
    // from_chars takes a minus but no plus, so the sign is handled here. Only one is removed:
    // "+-5" then fails in looksDecimal.
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    if (!looksDecimal(token)) return out;
    double value = 0.0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // A well-formed number too large for a double, such as 1e999, is told apart from bad text;
    // value stays 0.
    if (ec == std::errc::result_out_of_range) {
        out.status = NumberStatus::OutOfRange;
        return out;
    }
    if (ec != std::errc() || end != token.data() + token.size()) return out;
    out.status = NumberStatus::Ok;
    out.value = negative ? -value : value;
    return out;
}

std::string formatReal(double value) {
    if (value == 0.0) value = 0.0;  // no "-0.00000E+00"
    std::array<char, 64> buf{};
    char* p = buf.data();
    // to_chars writes a minus itself but never a plus.
    if (!std::signbit(value)) *p++ = '+';
    auto [end, ec] = std::to_chars(p, buf.data() + buf.size(), value, std::chars_format::scientific, 5);
    if (ec != std::errc()) return "+0.00000E+00";
    for (char* c = buf.data(); c != end; ++c) {
        if (*c == 'e') *c = 'E';
    }
    return std::string(buf.data(), end);
}

std::string formatShortest(double value) {
    if (value == 0.0) value = 0.0;
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    if (ec != std::errc()) return "0";
    return std::string(buf.data(), end);
}

}  // namespace qrvsim
