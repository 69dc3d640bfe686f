// The strip chart's memory: a bounded history of points, thinned for the
// long time windows. Plain C++, so that it is tested as a table.
#ifndef DOVIRAZ_TOOLKIT_STRIP_CHART_HISTORY_H
#define DOVIRAZ_TOOLKIT_STRIP_CHART_HISTORY_H

#include <cstddef>
#include <vector>

namespace tk {

struct ChartPoint {
    double seconds = 0.0;
    double volts = 0.0;
    double amps = 0.0;
    int mode = 0;  // STRIP_MODE_*
    bool operator==(const ChartPoint& other) const = default;
};

struct HistoryLimits {
    double spanSeconds = 3600.0;          // the longest window the chart offers
    double fullResolutionSeconds = 60.0;  // the newest points are never thinned
    std::size_t maxPoints = 8000;         // above this the older points are thinned
};

// Points in (in time order), points kept: those older than the span before
// the newest point go; when more than maxPoints remain, points older than
// the full-resolution part are folded into buckets of time that keep their
// first point, the extremes of voltage and current and every change of mode,
// so that a short spike or a CV/CC change still shows in the long windows.
// Buckets are fixed on the time axis, so thinning kept points again keeps
// them all.
std::vector<ChartPoint> keepHistory(const std::vector<ChartPoint>& points, const HistoryLimits& limits);

// Adds the newest point, and trims the history only when it has outgrown
// its limits, so that the cost per point stays small: points older than the
// span are dropped from the front, and only a history over maxPoints is
// thinned. True when it was thinned, which changes points a drawing may
// already show; dropping the oldest changes none within the span.
bool appendPoint(std::vector<ChartPoint>& history, const ChartPoint& point, const HistoryLimits& limits);

}  // namespace tk

#endif
