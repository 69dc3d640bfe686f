#ifndef QRVSIM_NUMBERS_H
#define QRVSIM_NUMBERS_H

#include <string>
#include <string_view>

namespace qrvsim {

// Numbers are read and written without the C library's locale, so a host
// configured for decimal commas still speaks the instrument's dialect.

enum class NumberStatus {
    Ok,
    NotANumber,
    OutOfRange
};

struct ParsedNumber {
    NumberStatus status = NumberStatus::NotANumber;
    double value = 0.0;
};

// A whole token in decimal or exponent form with an optional sign.
ParsedNumber parseReal(std::string_view token);

// The instrument's reply form for reals: "+1.25000E+01".
std::string formatReal(double value);

// The shortest text that reads back to the same double ("12.5", "2026").
std::string formatShortest(double value);

}  // namespace qrvsim

#endif
