/*
 * Skips blanks and one plus sign, then lets std::from_chars take the number: " +5.2 V" gives 5.2,
 * while "+-3" and the overflowing "1e999" give 0.0.
 */
#include "dialog_number.h"

#include <charconv>
#include <cmath>
#include <cstring>

double leadingDecimal(const char* text) {
    if (!text) return 0.0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    // from_chars takes a minus sign but not a plus sign.
    if (*p == '+' && p[1] != '-' && p[1] != '+') ++p;
    const char* end = p + std::strlen(p);
    double value = 0.0;
    const auto [stop, ec] = std::from_chars(p, end, value, std::chars_format::general);
    if (stop == p || ec != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}
