// What the strip chart says in words: the values at a time (the cursor's
// readout and the legend) and the plan's values ahead. Plain C++, so that it
// is tested as a table.
#ifndef DOVIRAZ_TOOLKIT_STRIP_CHART_READOUT_H
#define DOVIRAZ_TOOLKIT_STRIP_CHART_READOUT_H

#include "strip_chart_history.h"

#include <string>
#include <vector>

namespace tk {

// One point of the plan: the output the program means to set at `seconds`
// (the chart's clock). Between two points the plan runs straight from one to
// the next (a step is two points at one time); NaN means no plan for that
// quantity there.
struct PlanPoint {
    double seconds = 0.0;
    double volts = 0.0;
    double amps = 0.0;
    bool operator==(const PlanPoint& other) const = default;
};

// The most points a plan may have: more than any sequence an operator
// writes, few enough that drawing it stays cheap.
inline constexpr int kMaxPlanPoints = 100000;

// Whether `points` make a plan: finite times that never go back, at most
// kMaxPlanPoints. Values that are not finite become NaN (no plan there).
bool acceptPlan(std::vector<PlanPoint>& points);

// The plan at time `t`: straight between the points around it; NaN before
// the first point, after the last, or where a quantity has no plan. At a
// step (two points at one time) the later value holds.
struct PlanValue {
    double volts;
    double amps;
};
PlanValue planAt(const std::vector<PlanPoint>& plan, double t);

// The readings in force at time `t`: each holds from its point until the
// next; nullptr before the first point and after the newest one, which
// the chart cannot know.
const ChartPoint* readingAt(const std::vector<ChartPoint>& history, double t);

// A value as the chart writes it: fixed decimals, a dash for no reading, and
// "2.0e9" style for a value too wide for the legend.
std::string valueText(double value, int decimals);
// Voltage times current, or NaN where either is missing or the product
// overflows.
double powerOf(double volts, double amps);

// "-12.3 s  12.50 V  1.25 A  15.6 W  CV" for the reading in force at the
// cursor, "+3.0 s  plan 10.00 V  1.00 A" for the plan ahead of the
// readings, the time alone where there is neither.
std::string cursorReadout(const std::vector<ChartPoint>& history, const std::vector<PlanPoint>& plan, double t,
                          bool live);

}  // namespace tk

#endif
