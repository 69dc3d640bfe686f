// The strip chart's value axes: a round top for the values in view and the
// tick labels, safe for any double the program hands in. Plain C++, so that
// it is tested as a table.
#ifndef DOVIRAZ_TOOLKIT_STRIP_CHART_SCALE_H
#define DOVIRAZ_TOOLKIT_STRIP_CHART_SCALE_H

#include <string>

namespace tk {

// The top of an axis showing values up to `largest`: a little above it,
// rounded up to 1, 2 or 5 times a power of ten, and always a finite positive
// number (1 when there is nothing to show), however close to the largest
// double `largest` is.
double axisTop(double largest);

// A tick label for `value` on an axis whose top is `top`: fixed decimals
// while the top is an everyday figure, "2.0e6" style once that would not fit
// beside the plot.
std::string axisLabel(double value, double top);

}  // namespace tk

#endif
