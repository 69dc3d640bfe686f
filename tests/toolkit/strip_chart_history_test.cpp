// The strip chart's history: points in, points kept.
#include "strip_chart_history.h"
#include "strip_chart_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using tk::ChartPoint;
using tk::HistoryLimits;
using tk::keepHistory;

namespace {

// One point per second from `from` to `to`, 10 V and 1 A in CV, with
// `spikes` overriding single seconds.
std::vector<ChartPoint> steady(int from, int to, std::vector<ChartPoint> spikes = {}) {
    std::vector<ChartPoint> points;
    for (int t = from; t <= to; ++t) {
        ChartPoint p{static_cast<double>(t), 10.0, 1.0, 1};
        // The match is exact, so a spike takes effect only at a whole second within the range. It
        // replaces the whole point, mode included, and the count of points stays the same.
        for (const ChartPoint& s : spikes)
            if (s.seconds == t) p = s;
        points.push_back(p);
    }
    return points;
}

// Finds a point by ==, so it cannot look for a gap: a NaN equals nothing, itself included.
// GapsSurviveThinning uses isnan for that reason.
bool holds(const std::vector<ChartPoint>& points, const ChartPoint& p) {
    return std::find(points.begin(), points.end(), p) != points.end();
}

}  // namespace

TEST(StripChartHistory, PointsInPointsKept) {
    const HistoryLimits small{100.0, 20.0, 40};  // 100 s kept, the newest 20 s whole, at most 40 points
    // All four odd points lie before 79 s, outside the newest 20 s, so they survive only if the
    // thinning picks them out.
    const ChartPoint spike{30.0, 99.0, 1.0, 1}, dip{31.0, 10.0, 0.01, 1};
    const ChartPoint toCc{50.0, 10.0, 1.0, 2}, backToCv{51.0, 10.0, 1.0, 1};
    struct Case {
        const char* name;
        std::vector<ChartPoint> in;
        std::size_t size;                  // how many are kept
        std::vector<ChartPoint> mustKeep;  // beside the newest 20 s, which are always kept whole
    };
    const Case cases[] = {
        {"empty", {}, 0, {}},
        {"under the limit: all kept", steady(0, 39), 40, {}},
        {"over the limit: thinned, the newest 20 s whole", steady(0, 99), 0, {}},
        {"a spike and a dip survive", steady(0, 99, {spike, dip}), 0, {spike, dip}},
        {"each change of mode survives", steady(0, 99, {toCc, backToCv}), 0, {toCc, backToCv}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kept = keepHistory(c.in, small);
        // A size of 0 leaves the exact count unchecked. The empty case is still held to nothing
        // kept, by the comparison with c.in.size() below.
        if (c.size) {
            EXPECT_EQ(kept.size(), c.size);
        }
        EXPECT_LE(kept.size(), c.in.size());
        if (c.in.size() > small.maxPoints) {
            EXPECT_LE(kept.size(), small.maxPoints);
            // steady(0, 99) puts the reading of second t at index t. The newest 20 s run from 99 -
            // 20 = 79 with both ends included, so 21 points are fixed and 19 of the 40 places are
            // left for the 79 older ones.
            for (int t = 79; t <= 99; ++t) EXPECT_TRUE(holds(kept, c.in[t])) << t;
        }
        for (const ChartPoint& p : c.mustKeep) EXPECT_TRUE(holds(kept, p)) << p.seconds;
        for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_LT(kept[i - 1].seconds, kept[i].seconds);
        // A second pass must change nothing, or repeated thinning would wear the history down.
        EXPECT_EQ(keepHistory(kept, small), kept) << "thinning what was kept keeps it all";
    }
}

TEST(StripChartHistory, ThePointsOfTheLastSpanOnlyRemain) {
    const HistoryLimits limits{100.0, 20.0, 1000};
    // Both ends of the span count: 250 - 100 = 150, and 150 to 250 is 101 points. The limit of
    // 1000 is far off, so age alone removes points here.
    const auto kept = keepHistory(steady(0, 250), limits);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front().seconds, 150.0);
    EXPECT_EQ(kept.size(), 101u);
}

TEST(StripChartHistory, AnHourAtTenPointsASecondStaysBounded) {
    const HistoryLimits limits;  // the chart's own
    std::vector<ChartPoint> history;
    // 36600 points reach 3659.9 s. The mode flips at each multiple of 6000 points, from 600 s to
    // 3600 s, which makes six changes. The first is counted only while a reading from before 600 s
    // is still held.
    for (int i = 0; i < 36000 + 600; ++i) {
        tk::appendPoint(history, {i * 0.1, 10.0 + (i % 7), 1.0 + (i % 3), i / 6000 % 2 ? 2 : 1}, limits);
    }
    EXPECT_LE(history.size(), limits.maxPoints);
    EXPECT_GE(history.front().seconds, history.back().seconds - limits.spanSeconds);
    // The mode changed every 10 min; every change is still there.
    int changes = 0;
    for (std::size_t i = 1; i < history.size(); ++i) changes += history[i].mode != history[i - 1].mode;
    EXPECT_EQ(changes, 6);
}

TEST(StripChartHistory, GapsSurviveThinning) {
    const double kGap = std::nan("");
    HistoryLimits limits{3600.0, 60.0, 200};
    std::vector<ChartPoint> points = steady(0, 3000, {{1000.0, kGap, 1.0, 1}, {1500.0, 10.0, kGap, 1}});
    const std::vector<ChartPoint> kept = keepHistory(points, limits);
    // Without this the test could pass with nothing thinned. The gaps at 1000 s and 1500 s are far
    // older than the newest 60 s, and the 3600 s span drops neither.
    ASSERT_LT(kept.size(), points.size());
    const auto gapAt = [&](double seconds, bool volts) {
        return std::any_of(kept.begin(), kept.end(), [&](const ChartPoint& p) {
            return p.seconds == seconds && std::isnan(volts ? p.volts : p.amps);
        });
    };
    EXPECT_TRUE(gapAt(1000.0, true));
    EXPECT_TRUE(gapAt(1500.0, false));
}

TEST(StripChartScale, AxisTopIsRoundFiniteAndAboveEveryValue) {
    const double kMax = std::numeric_limits<double>::max();
    struct Row {
        double largest, top;
    };
    // Tops go by 1, 2 and 5 times a power of ten with a little headroom: 9.5 still fits under 10,
    // but 9.6 moves on to 20. Zero, negative, NaN and infinite input give 1, and 1e308 stops at
    // the largest double because 2e308 would overflow.
    const Row rows[] = {
        {0.0, 1.0},  {-5.0, 1.0}, {std::nan(""), 1.0}, {INFINITY, 1.0}, {12.5, 20.0}, {9.6, 20.0},
        {9.5, 10.0}, {0.3, 0.5},  {150.0, 200.0},      {1e308, kMax},   {kMax, kMax}, {1.5e307, 2e307},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.largest);
        const double top = tk::axisTop(row.largest);
        // Checked apart from the value because EXPECT_DOUBLE_EQ allows a few representable steps,
        // and infinity is one step from kMax.
        EXPECT_TRUE(std::isfinite(top));
        EXPECT_DOUBLE_EQ(top, row.top);
    }
}

TEST(StripChartScale, TickLabelsStayShortForHugeAxes) {
    struct Row {
        double value, top;
        const char* label;
    };
    // Zero stays "0" even on a huge axis. The longest label, "1.0e308", has just the seven
    // characters allowed below.
    const Row rows[] = {
        {0.0, 20.0, "0"},  {12.0, 20.0, "12"},        {0.5, 5.0, "0.5"},   {0.25, 0.5, "0.25"},
        {0.0, 1e308, "0"}, {1e308, 1e308, "1.0e308"}, {2e6, 1e7, "2.0e6"}, {0.36e308, 1.79e308, "3.6e307"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string label = tk::axisLabel(row.value, row.top);
        EXPECT_EQ(label, row.label);
        EXPECT_LE(label.size(), 7u);
    }
}
