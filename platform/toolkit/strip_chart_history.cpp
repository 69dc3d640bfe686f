#include "strip_chart_history.h"

#include <algorithm>
#include <cmath>

namespace tk {

namespace {

bool isGap(const ChartPoint& p) { return std::isnan(p.volts) || std::isnan(p.amps); }

// Index of the smallest (or largest) finite value of one quantity, or `none`.
template <class Value, class Better>
std::size_t extreme(const std::vector<ChartPoint>& in, std::size_t begin, std::size_t end, std::size_t none,
                    Value value, Better better) {
    std::size_t best = none;
    for (std::size_t i = begin; i < end; ++i) {
        const double v = value(in[i]);
        if (std::isnan(v)) continue;
        if (best == none || better(v, value(in[best]))) best = i;
    }
    return best;
}

// Indices of the points one bucket keeps, in order: its first point, the
// extremes of each quantity, every change of mode, and every gap, so that
// a hole in the readings stays a hole in the long windows.
void keepBucket(const std::vector<ChartPoint>& in, std::size_t begin, std::size_t end, int modeBefore,
                std::vector<std::size_t>& kept) {
    std::vector<std::size_t> picks{begin};
    int mode = modeBefore;
    for (std::size_t i = begin; i < end; ++i) {
        const ChartPoint& p = in[i];
        if (p.mode != mode || isGap(p)) picks.push_back(i);
        mode = p.mode;
    }
    const auto volts = [](const ChartPoint& q) { return q.volts; };
    const auto amps = [](const ChartPoint& q) { return q.amps; };
    const auto less = [](double a, double b) { return a < b; };
    const auto more = [](double a, double b) { return a > b; };
    for (std::size_t i : {extreme(in, begin, end, end, volts, less), extreme(in, begin, end, end, volts, more),
                          extreme(in, begin, end, end, amps, less), extreme(in, begin, end, end, amps, more)})
        if (i != end) picks.push_back(i);
    std::sort(picks.begin(), picks.end());
    picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
    kept.insert(kept.end(), picks.begin(), picks.end());
}

}  // namespace

std::vector<ChartPoint> keepHistory(const std::vector<ChartPoint>& points, const HistoryLimits& limits) {
    if (points.empty()) return {};
    const double newest = points.back().seconds;
    auto first = std::find_if(points.begin(), points.end(),
                              [&](const ChartPoint& p) { return p.seconds >= newest - limits.spanSeconds; });
    std::vector<ChartPoint> recent(first, points.end());
    if (recent.size() <= limits.maxPoints || limits.maxPoints < 8) return recent;

    const double fullFrom = newest - limits.fullResolutionSeconds;
    const double thinnedSpan = std::max(limits.spanSeconds - limits.fullResolutionSeconds, 1e-9);
    // At most about five points per bucket, so the thinned part fits in
    // roughly half the allowance and the full-resolution part has the rest.
    const double width = thinnedSpan / static_cast<double>(limits.maxPoints / 10);

    std::vector<std::size_t> kept;
    std::size_t i = 0;
    int modeBefore = recent.front().mode;
    while (i < recent.size() && recent[i].seconds < fullFrom) {
        const double bucket = std::floor(recent[i].seconds / width);
        std::size_t end = i;
        while (end < recent.size() && recent[end].seconds < fullFrom &&
               std::floor(recent[end].seconds / width) == bucket)
            ++end;
        keepBucket(recent, i, end, modeBefore, kept);
        modeBefore = recent[end - 1].mode;
        i = end;
    }
    std::vector<ChartPoint> out;
    out.reserve(kept.size() + recent.size() - i);
    for (std::size_t k : kept) out.push_back(recent[k]);
    out.insert(out.end(), recent.begin() + static_cast<std::ptrdiff_t>(i), recent.end());
    return out;
}

bool appendPoint(std::vector<ChartPoint>& history, const ChartPoint& point, const HistoryLimits& limits) {
    history.push_back(point);
    // Once the chart has run for a whole span this drops a point or two per
    // point added; thinning them all again each time would cost the whole
    // history per point.
    const auto old = std::find_if(history.begin(), history.end(),
                                  [&](const ChartPoint& p) { return p.seconds >= point.seconds - limits.spanSeconds; });
    history.erase(history.begin(), old);
    if (history.size() <= limits.maxPoints) return false;
    history = keepHistory(history, limits);
    return true;
}

}  // namespace tk
