#include "strip_chart_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tk {

double tickStep(double span) {
    // Five or six ticks per span, each a round time.
    constexpr double kSteps[] = {1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0, 3600.0};
    for (double step : kSteps)
        if (span / step <= 6.0 + 1e-9) return step;
    return span / 6.0;
}

double aheadSeconds(double span) {
    const double step = tickStep(span);
    const double ticks = std::ceil(span / step / 4.0);
    return ticks * step;
}

TimeRange TimeAxis::range(const TimeExtent& extent) const {
    if (!live_) return {end_ - span(), end_};
    const double ahead = extent.planEnd > extent.newest ? aheadSeconds(span()) : 0.0;
    const double end = extent.newest + ahead;
    return {end - span(), end};
}

TimeRange TimeAxis::scrollLimits(const TimeExtent& extent) const {
    const double latest = std::max(extent.newest, extent.planEnd);
    // An edge whose span starts before the oldest reading shows nothing
    // more, unless the whole history is shorter than the span.
    const double earliest = std::min(latest, extent.oldest + span());
    return {earliest, latest};
}

void TimeAxis::scrollTo(double end, const TimeExtent& extent) {
    const TimeRange limits = scrollLimits(extent);
    // NaN (a drag with no size to it) leaves the edge where it was.
    if (std::isnan(end)) end = range(extent).end;
    end_ = std::clamp(end, limits.start, limits.end);
    live_ = false;
}

void TimeAxis::pause(const TimeExtent& extent) {
    end_ = range(extent).end;
    live_ = false;
}

void TimeAxis::setSpanIndex(int index, const TimeExtent& extent) {
    const double end = range(extent).end;
    spanIndex_ = std::clamp(index, 0, kChartSpanCount - 1);
    if (!live_) scrollTo(end, extent);
}

void TimeAxis::zoom(int steps, double anchor, const TimeExtent& extent) {
    const int index = std::clamp(spanIndex_ - steps, 0, kChartSpanCount - 1);
    if (index == spanIndex_) return;
    if (live_) {
        spanIndex_ = index;
        return;
    }
    // The time under the mouse stays under the mouse.
    const TimeRange before = range(extent);
    const double fraction = std::isfinite(anchor) && before.end > before.start
                                ? std::clamp((anchor - before.start) / (before.end - before.start), 0.0, 1.0)
                                : 1.0;
    const double at = before.start + fraction * span();
    spanIndex_ = index;
    scrollTo(at + (1.0 - fraction) * span(), extent);
}

namespace {

// "-20 s", "+10 s", "-2 min", "-1.5 min"; `step` decides the unit, so the
// labels of one axis read alike.
std::string offsetLabel(double offset, double step) {
    char text[32];
    const char sign = offset < 0 ? '-' : '+';
    const double size = std::fabs(offset);
    if (step < 60.0)
        std::snprintf(text, sizeof text, "%c%.0f s", sign, size);
    else
        std::snprintf(text, sizeof text, "%c%g min", sign, std::round(size / 6.0) / 10.0);
    return text;
}

}  // namespace

std::vector<TimeTick> timeTicks(const TimeRange& range, double reference, double step, bool live) {
    std::vector<TimeTick> ticks;
    if (!(step > 0.0) || !(range.end > range.start)) return ticks;
    const double first = std::ceil((range.start - reference) / step - 1e-9);
    const double last = std::floor((range.end - reference) / step + 1e-9);
    // A span never holds more than a few dozen ticks; the bound guards a
    // range the clock's size makes meaningless.
    if (!(last - first < 100.0)) return ticks;
    for (double k = first; k <= last; k += 1.0) {
        const double offset = k * step;
        std::string label = k == 0.0 ? (live ? "now" : offsetLabel(0.0, step).substr(1)) : offsetLabel(offset, step);
        ticks.push_back({reference + offset, label});
    }
    return ticks;
}

std::string cursorTimeLabel(double offset, bool live) {
    char text[32];
    if (live && std::fabs(offset) < 0.05) return "now";
    const double size = std::fabs(offset);
    const char sign = offset < 0 ? '-' : '+';
    if (size < 120.0)
        std::snprintf(text, sizeof text, "%c%.1f s", sign, size);
    else
        std::snprintf(text, sizeof text, "%c%.1f min", sign, size / 60.0);
    return text;
}

}  // namespace tk
