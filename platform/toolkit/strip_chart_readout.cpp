/*
 * Turns a time on the chart into the line of text shown at the cursor. cursorReadout looks for a
 * reading first and falls back on the plan, so measured values win where both exist. Both lookups
 * are binary searches and need their points in time order; acceptPlan checks that order for a
 * plan. NaN marks a missing value throughout, and valueText writes it as a dash.
 */
#include "strip_chart_readout.h"

#include "strip_chart_scale.h"
#include "strip_chart_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* modeText(int mode) { return mode == 2 ? "CC" : mode == 1 ? "CV" : ""; }

}  // namespace

// Changes the points in place, so a refused plan may already have some of its values turned into
// NaN.
bool acceptPlan(std::vector<PlanPoint>& points) {
    if (points.size() > static_cast<std::size_t>(kMaxPlanPoints)) return false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        PlanPoint& p = points[i];
        if (!std::isfinite(p.seconds)) return false;
        // Equal times pass, since a step is two points at one time.
        if (i > 0 && p.seconds < points[i - 1].seconds) return false;
        if (!std::isfinite(p.volts)) p.volts = kNaN;
        if (!std::isfinite(p.amps)) p.amps = kNaN;
    }
    return true;
}

PlanValue planAt(const std::vector<PlanPoint>& plan, double t) {
    // Written as a negated comparison so that a NaN time also ends here; past this line a point at
    // or before t exists.
    if (plan.empty() || !(t >= plan.front().seconds) || t > plan.back().seconds) return {kNaN, kNaN};
    // The last point at or before t, so that at a step the later value holds.
    auto after =
        std::upper_bound(plan.begin(), plan.end(), t, [](double s, const PlanPoint& p) { return s < p.seconds; });
    const PlanPoint& a = *(after - 1);
    if (after == plan.end()) return {a.volts, a.amps};
    const PlanPoint& b = *after;
    // b lies strictly after t, so the divisor is never zero, even at a step. From 5 V at 10 s to
    // 15 V at 20 s, t = 12 gives f = 0.2 and 7 V.
    const double f = (t - a.seconds) / (b.seconds - a.seconds);
    // Towards a point without a plan there is none, except at the start.
    const auto between = [f](double x, double y) { return f <= 0.0 ? x : x + (y - x) * f; };
    return {between(a.volts, b.volts), between(a.amps, b.amps)};
}

const ChartPoint* readingAt(const std::vector<ChartPoint>& history, double t) {
    if (history.empty() || !(t >= history.front().seconds) || t > history.back().seconds) return nullptr;
    auto after = std::upper_bound(history.begin(), history.end(), t,
                                  [](double s, const ChartPoint& p) { return s < p.seconds; });
    return &*(after - 1);
}

std::string valueText(double value, int decimals) {
    if (!std::isfinite(value)) return "\u2014";
    // Passing the value's own size as the axis top makes axisLabel choose its exponent form.
    if (std::fabs(value) >= 1e8) return axisLabel(value, std::fabs(value));
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double powerOf(double volts, double amps) {
    const double watts = volts * amps;
    return std::isfinite(watts) ? watts : kNaN;
}

std::string cursorReadout(const std::vector<ChartPoint>& history, const std::vector<PlanPoint>& plan, double t,
                          bool live) {
    // Without readings, times count from the plan's first point; without a plan either, the offset
    // is zero.
    const double newest = history.empty() ? (plan.empty() ? t : plan.front().seconds) : history.back().seconds;
    std::string text = cursorTimeLabel(t - newest, live);
    if (const ChartPoint* p = readingAt(history, t)) {
        text += "  " + valueText(p->volts, 2) + " V  " + valueText(p->amps, 2) + " A  " +
                valueText(powerOf(p->volts, p->amps), 1) + " W";
        if (*modeText(p->mode)) text += std::string("  ") + modeText(p->mode);
        return text;
    }
    const PlanValue planned = planAt(plan, t);
    // One planned quantity is enough; the other shows as a dash.
    if (!std::isnan(planned.volts) || !std::isnan(planned.amps))
        text += "  plan " + valueText(planned.volts, 2) + " V  " + valueText(planned.amps, 2) + " A";
    return text;
}

}  // namespace tk
