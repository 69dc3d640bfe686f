// The strip chart's time axis: which stretch of time the plot shows, how the
// operator moves it (zoom, scroll back, pause, back to live) and where its
// ticks fall. Plain C++, so that it is tested as a table.
#ifndef DOVIRAZ_TOOLKIT_STRIP_CHART_TIME_H
#define DOVIRAZ_TOOLKIT_STRIP_CHART_TIME_H

#include <string>
#include <vector>

namespace tk {

// The spans the plot offers, shortest first: zooming steps through them, so
// that the ticks always fall on round times.
inline constexpr double kChartSpans[] = {5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0, 3600.0};
inline constexpr int kChartSpanCount = static_cast<int>(sizeof kChartSpans / sizeof kChartSpans[0]);
inline constexpr int kDefaultSpanIndex = 4;  // 60 s

// The time between two ticks for a span: 1, 2 or 5 times a round unit, five
// or six ticks to the span.
double tickStep(double span);

struct TimeRange {
    double start = 0.0;
    double end = 0.0;
};

// What the chart holds, for clamping: its oldest and newest reading, and
// where the plan ends (the newest reading if there is no plan ahead).
struct TimeExtent {
    double oldest = 0.0;
    double newest = 0.0;
    double planEnd = 0.0;
};

class TimeAxis {
public:
    int spanIndex() const { return spanIndex_; }
    double span() const { return kChartSpans[spanIndex_]; }
    // Live: the plot follows the newest reading. Otherwise it holds still
    // (paused, or scrolled back) whatever comes.
    bool live() const { return live_; }

    // The time the plot shows. Live, the newest reading sits at the right
    // edge, or, while a plan reaches past it, a quarter of the span ahead
    // of the right edge's left, so that what is planned next shows.
    TimeRange range(const TimeExtent& extent) const;

    // The operator's moves. Picking a span keeps the right edge; the wheel
    // zooms about the time under the mouse (live, about the newest reading,
    // which stays where it is); steps > 0 zoom in.
    void setSpanIndex(int index, const TimeExtent& extent);
    void zoom(int steps, double anchor, const TimeExtent& extent);
    // Holds the plot where it is now.
    void pause(const TimeExtent& extent);
    // Moves the right edge (scroll bar, dragging, keys): the plot stops
    // following, and stays within what the chart holds.
    void scrollTo(double end, const TimeExtent& extent);
    void goLive() { live_ = true; }

    // The range of right edges scrolling allows.
    TimeRange scrollLimits(const TimeExtent& extent) const;

private:
    int spanIndex_ = kDefaultSpanIndex;
    bool live_ = true;
    double end_ = 0.0;  // the right edge while not live
};

// How far ahead of the newest reading the live plot reaches while a plan
// goes on past it: a whole number of ticks, about a quarter of the span.
double aheadSeconds(double span);

struct TimeTick {
    double seconds;     // on the chart's clock
    std::string label;  // "-20 s", "now", "+10 s", "-2 min"
};
// The ticks inside `range`, on whole multiples of `step` before and after
// `reference` (the newest reading). Live, the reference is "now"; otherwise
// it is written as a time like any other, so that a held plot never claims
// to show the present.
std::vector<TimeTick> timeTicks(const TimeRange& range, double reference, double step, bool live);

// A time relative to the newest reading for the cursor's readout: "-12.3 s",
// "-4.5 min", "+2.0 s", "now".
std::string cursorTimeLabel(double offset, bool live);

}  // namespace tk

#endif
