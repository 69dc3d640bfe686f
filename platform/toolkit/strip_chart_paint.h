// The strip chart's drawing, one job per function: where things go
// (layout), the value axes' tops, and the parts a repaint puts together
// (background with grid and labels, traces with the mode band, plan,
// legend, cursor). Only the plot widget uses it.
#ifndef DOVIRAZ_TOOLKIT_STRIP_CHART_PAINT_H
#define DOVIRAZ_TOOLKIT_STRIP_CHART_PAINT_H

#include "strip_chart_history.h"
#include "strip_chart_readout.h"
#include "strip_chart_time.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QRect>
#include <QStaticText>
#include <QString>

#include <array>
#include <string>
#include <vector>

class QPainter;

namespace tk {

struct ChartLayout {
    QRect legend;      // the top line: the latest values, or the cursor's readout
    QRect plot;        // the traces
    QRect band;        // the regulation mode, under the plot
    int timeBaseline;  // of the time labels, under the band
    int ampAxis;       // left edge of the current's labels, right of the plot
    int wattAxis;      // left edge of the power's labels
    int rows;          // grid rows: 5, or 2 or 1 where labels that close would touch
    // The traces' layer: the plot and the band, which share the time axis.
    QRect traces() const { return plot.united(band); }
    bool operator==(const ChartLayout& other) const = default;
};
// Everything inside `size`, the band and the time labels included, however
// small the widget is squeezed.
ChartLayout chartLayout(const QSize& size, const QFontMetrics& fm);
// The smallest plot height that still shows the traces and, under them, the
// band and the time labels whole.
int chartMinimumHeight(const QFontMetrics& fm);

// The tops of the three value axes for what is in view.
struct ChartScale {
    double volts = 1.0;
    double amps = 1.0;
    double watts = 1.0;
    bool operator==(const ChartScale& other) const = default;
};
using PointIt = std::vector<ChartPoint>::const_iterator;
ChartScale chartScale(PointIt first, PointIt last, const std::vector<PlanPoint>& plan, const TimeRange& range);

// Chart time and values to pixels of one drawing surface.
struct ChartMapping {
    QRect plot;
    QRect band;
    double start = 0.0;            // the time at plot.left()
    double pixelsPerSecond = 1.0;  // logical pixels
    double x(double t) const { return plot.left() + (t - start) * pixelsPerSecond; }
    double y(double value, double top) const;
};

// White ground, grid, the value axes with their unit letters, the band's
// ground, the time labels, the frame, and a tint over the time still ahead.
struct PixelTick {
    int x;
    std::string label;
    bool operator==(const PixelTick& other) const = default;
};
struct BackgroundInput {
    ChartLayout layout;
    ChartScale scale;
    std::vector<PixelTick> ticks;
    int aheadX;  // where the tint begins; none if past the plot's right
    bool operator==(const BackgroundInput& other) const = default;
};
void paintBackground(QPainter& p, const QFontMetrics& fm, const BackgroundInput& in);

// Texts the plot draws again and again (the mode labels, the legend's
// figures), laid out once for its font: laying a text out costs more than
// drawing the traces.
class ChartTexts {
public:
    explicit ChartTexts(const QFont& font) : font_(font) {}
    const QStaticText& operator()(const QString& text);
    const QFont& font() const { return font_; }

private:
    QFont font_;
    QHash<QString, QStaticText> laidOut_;
};

// The band's colours and the three traces for points [first, last), each
// reading held until the next (the first point only starts the lines).
void paintTraces(QPainter& p, const ChartMapping& map, const ChartScale& scale, PointIt first, PointIt last);
// "CV" and "CC" over their stretches of the band that are wide enough.
void paintBandLabels(QPainter& p, ChartTexts& texts, const ChartMapping& map, PointIt first, PointIt last, double end);
// The plan: thin lines in the quantities' colours, straight between its
// points, so that it never reads as a measured trace.
void paintPlan(QPainter& p, const ChartMapping& map, const ChartScale& scale, const std::vector<PlanPoint>& plan);
// The top line, over the background's: the latest values in the traces'
// colours (as legendItems writes them), or the cursor's readout; "paused"
// at its right while the plot holds still.
std::array<QString, 3> legendItems(const ChartPoint& latest);
void paintLegend(QPainter& p, ChartTexts& texts, const ChartLayout& layout, const ChartPoint* latest,
                 const QString& readout, bool paused);
// The cursor's line at x.
void paintCursor(QPainter& p, const ChartLayout& layout, int x);

}  // namespace tk

#endif
