#include "strip_chart_scale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tk {

namespace {

constexpr double kHeadroom = 1.05;
// Above this the fixed form needs more digits than a tick label has room for.
constexpr double kFixedUpTo = 1e5;

// "1.0e308": one decimal, no '+' and no leading zeros in the exponent.
std::string scientific(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.1e", value);
    char* e = text;
    while (*e && *e != 'e') ++e;
    if (!*e) return text;
    const int exponent = std::atoi(e + 1);
    std::snprintf(e, sizeof text - static_cast<std::size_t>(e - text), "e%d", exponent);
    return text;
}

}  // namespace

double axisTop(double largest) {
    constexpr double kMax = std::numeric_limits<double>::max();
    if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
    const double value = largest >= kMax / kHeadroom ? kMax : largest * kHeadroom;
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        const double top = step * decade;
        // Past the largest double the rounding stops: the axis ends there.
        if (!std::isfinite(top)) return kMax;
        if (top >= value * (1.0 - 1e-12)) return top;
    }
    return kMax;
}

std::string axisLabel(double value, double top) {
    if (top >= kFixedUpTo) return value == 0.0 ? std::string("0") : scientific(value);
    const int decimals = top >= 10.0 ? 0 : top >= 1.0 ? 1 : 2;
    char text[40];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace tk
