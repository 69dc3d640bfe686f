#include "strip_chart_history.h"

#include <algorithm>
#include <cmath>

namespace tk {

namespace {

// Indices of the points one bucket keeps, in order.
void keepBucket(const std::vector<ChartPoint>& in, std::size_t begin, std::size_t end, int modeBefore,
                std::vector<std::size_t>& kept) {
    std::size_t minV = begin, maxV = begin, minA = begin, maxA = begin;
    std::vector<std::size_t> picks{begin};
    int mode = modeBefore;
    for (std::size_t i = begin; i < end; ++i) {
        const ChartPoint& p = in[i];
        if (p.volts < in[minV].volts) minV = i;
        if (p.volts > in[maxV].volts) maxV = i;
        if (p.amps < in[minA].amps) minA = i;
        if (p.amps > in[maxA].amps) maxA = i;
        if (p.mode != mode) picks.push_back(i);
        mode = p.mode;
    }
    picks.insert(picks.end(), {minV, maxV, minA, maxA});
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

void appendPoint(std::vector<ChartPoint>& history, const ChartPoint& point, const HistoryLimits& limits) {
    history.push_back(point);
    if (history.size() > limits.maxPoints || history.front().seconds < point.seconds - limits.spanSeconds)
        history = keepHistory(history, limits);
}

}  // namespace tk
