/*
 * Paints the strip chart in layers: background with grid and axes, mode band and traces, band
 * labels, plan, legend and cursor line. chartLayout first divides the widget into pixel rectangles
 * and chartScale picks the three axis tops from what is in view; ChartMapping then turns times and
 * values into pixels. Background, traces and plan need the same layout and scale, or the lines
 * would not agree with the tick labels. The painting functions keep nothing between calls except
 * the laid-out texts in ChartTexts.
 */
#include "strip_chart_paint.h"

#include "strip_chart.h"
#include "strip_chart_scale.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>

namespace tk {

namespace {

// Each quantity has one colour for its trace, axis labels and legend entry, which is how the
// operator matches them; the plan uses paler volt and amp colours.
const QColor kVoltColour(0x1f, 0x5f, 0xbf);
const QColor kAmpColour(0xc0, 0x39, 0x2b);
const QColor kWattColour(0x2e, 0x8b, 0x57);
const QColor kCvColour(0x3c, 0xb0, 0x4a);
const QColor kCcColour(0xe6, 0x8a, 0x00);
const QColor kGridColour(0xdd, 0xdd, 0xdd);
const QColor kBandGround(0xee, 0xee, 0xee);
const QColor kAheadTint(0xf2, 0xf6, 0xfc);

// Room for the widest tick label, "8.0e308", beside the plot.
int axisWidth(const QFontMetrics& fm) { return fm.horizontalAdvance("8.0e308") + 10; }
int bandHeight(const QFontMetrics& fm) { return fm.height() + 2; }
int legendHeight(const QFontMetrics& fm) { return fm.height() + 8; }
// Band and time labels under the plot: a gap, the band, a gap, the labels.
int underPlot(const QFontMetrics& fm) { return 3 + bandHeight(fm) + 3 + fm.height() + 1; }

QString text(const std::string& s) { return QString::fromStdString(s); }

double wattsOf(const ChartPoint& q) { return powerOf(q.volts, q.amps); }

// One trace as held steps; a NaN ends the line, so a gap stays a gap.
template <class Value>
void paintTrace(QPainter& p, const ChartMapping& map, PointIt first, PointIt last, QPolygonF& line, Value value,
                double top) {
    // The caller lends `line` so that the three traces share one buffer instead of allocating one
    // each.
    line.clear();
    for (auto it = first; it != last; ++it) {
        const double v = value(*it);
        if (std::isnan(v)) {
            p.drawPolyline(line);
            line.clear();
            continue;
        }
        const double x = map.x(it->seconds);
        // Carries the previous value across to the new time before stepping. Points at (10, 50)
        // and (20, 80) give the vertices (10, 50), (20, 50), (20, 80). The first point after a gap
        // has no predecessor and gets no corner.
        if (!line.isEmpty()) line.append(QPointF(x, line.back().y()));
        line.append(QPointF(x, map.y(v, top)));
    }
    p.drawPolyline(line);
}

}  // namespace

// Leaves the plot four text lines. With a font height of 16 that is 24 + 64 + 41 = 129 pixels.
int chartMinimumHeight(const QFontMetrics& fm) { return legendHeight(fm) + 4 * fm.height() + underPlot(fm); }

ChartLayout chartLayout(const QSize& size, const QFontMetrics& fm) {
    ChartLayout l{};
    // The left margin holds one column of labels, the volts; the right one holds two, amps and
    // then watts.
    const int left = fm.horizontalAdvance("8.0e308") + 14;
    const int right = 2 * axisWidth(fm);
    const int top = legendHeight(fm);
    // The lower limits here and on the height keep the plot's size positive in a tiny widget,
    // where the subtraction would go below zero.
    const int width = std::max(10, size.width() - left - right);
    // The band and the time labels keep their room; the plot takes what is
    // left, so a squeezed chart loses plot height, never the band.
    const int height = std::max(1, size.height() - top - underPlot(fm));
    l.legend = QRect(0, 0, size.width(), top);
    l.plot = QRect(left, top, width, height);
    // QRect::bottom() is the last row inside the rectangle, so adding 4 leaves three free rows,
    // the gap that underPlot counts.
    l.band = QRect(left, l.plot.bottom() + 4, width, bandHeight(fm));
    l.timeBaseline = l.band.bottom() + 3 + fm.ascent();
    l.ampAxis = l.plot.right() + 6;
    l.wattAxis = l.ampAxis + axisWidth(fm);
    // Rows that halve or fifth the axis keep the labels round (the tops are
    // 1, 2 or 5 times a power of ten).
    l.rows = 1;
    // Takes the most rows whose labels do not overlap. With a font height of 16, a plot 100 high
    // gets 5 rows (20 each), one 60 high gets 2 (30 each, as 12 would be too tight), and one 30
    // high stays at 1.
    for (int rows : {5, 2})
        if (height / rows >= fm.height()) {
            l.rows = rows;
            break;
        }
    return l;
}

double ChartMapping::y(double value, double top) const {
    // Values far off the scale stop 5 % of the height outside the plot, where the clip cuts them,
    // so coordinates stay small. With the bottom at 220, a height of 200 and a top of 10, the
    // value 5 maps to 120 and 1000 to 10. `top` must be above zero, and callers leave NaN out
    // beforehand.
    return plot.bottom() - std::clamp(value / top, -0.05, 1.05) * plot.height();
}

// The maxima start at zero, so the axes begin there and negative readings have no say in the
// scale.
ChartScale chartScale(PointIt first, PointIt last, const std::vector<PlanPoint>& plan, const TimeRange& range) {
    // Gaps (NaN) and the product of two huge readings count for nothing.
    double volts = 0.0, amps = 0.0, watts = 0.0;
    for (auto it = first; it != last; ++it) {
        volts = std::max(volts, std::isnan(it->volts) ? 0.0 : it->volts);
        amps = std::max(amps, std::isnan(it->amps) ? 0.0 : it->amps);
        const double w = wattsOf(*it);
        watts = std::max(watts, std::isnan(w) ? 0.0 : w);
    }
    // What is planned in view fits too, so that the plan is never off the top.
    const auto take = [&](const PlanPoint& q) {
        volts = std::max(volts, std::isnan(q.volts) ? 0.0 : q.volts);
        amps = std::max(amps, std::isnan(q.amps) ? 0.0 : q.amps);
    };
    // A stretch of the plan counts when any of it overlaps the range, and then both its ends
    // count. With 0 to 10 s in view, a ramp from 5 V at 8 s to 50 V at 20 s brings in the 50 V,
    // although that point itself is out of view. The last point is a stretch of no length.
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const double to = i + 1 < plan.size() ? plan[i + 1].seconds : plan[i].seconds;
        if (plan[i].seconds > range.end || to < range.start) continue;
        take(plan[i]);
        if (i + 1 < plan.size()) take(plan[i + 1]);
    }
    return {axisTop(volts), axisTop(amps), axisTop(watts)};
}

void paintBackground(QPainter& p, const QFontMetrics& fm, const BackgroundInput& in) {
    const ChartLayout& l = in.layout;
    const QRect& plot = l.plot;
    p.fillRect(p.window(), Qt::white);
    // `aheadX` is the pixel where the time ahead begins. Beyond the right edge there is nothing to
    // tint; left of the plot the tint covers all of it.
    if (in.aheadX <= plot.right()) {
        const int from = std::max(in.aheadX, plot.left());
        p.fillRect(QRect(QPoint(from, plot.top()), QPoint(plot.right(), plot.bottom())), kAheadTint);
    }

    // The grid, shared by the three value axes.
    p.setPen(kGridColour);
    for (int i = 0; i <= l.rows; ++i) {
        // Multiplied before dividing, so rounding does not add up from row to row: a height of 101
        // in 5 rows gives offsets 0, 20, 40, 60, 80 and 101. The labels below use the same
        // expression to stay level with their lines.
        const int y = plot.bottom() - i * plot.height() / l.rows;
        p.drawLine(plot.left(), y, plot.right(), y);
    }
    for (const PixelTick& tick : in.ticks) p.drawLine(tick.x, plot.top(), tick.x, plot.bottom());

    const struct {
        const QColor& colour;
        double top;
        const char* unit;
    } axes[] = {
        {kVoltColour, in.scale.volts, "V"}, {kAmpColour, in.scale.amps, "A"}, {kWattColour, in.scale.watts, "W"}};
    for (int a = 0; a < 3; ++a) {
        p.setPen(axes[a].colour);
        for (int i = 0; i <= l.rows; ++i) {
            // drawText takes the baseline, so half the ascent is added to centre the figures on
            // the grid line.
            const int y = plot.bottom() - i * plot.height() / l.rows + fm.ascent() / 2;
            const QString label = text(axisLabel(axes[a].top * i / l.rows, axes[a].top));
            // Volt labels end 6 pixels left of the plot, so their start depends on their width;
            // amps and watts start at fixed columns.
            const int x = a == 0 ? plot.left() - 6 - fm.horizontalAdvance(label) : a == 1 ? l.ampAxis : l.wattAxis;
            p.drawText(x, y, label);
        }
        // The unit letter above its axis's top label, clear of it.
        const int x = a == 0 ? plot.left() - 6 - fm.horizontalAdvance(axes[a].unit) : a == 1 ? l.ampAxis : l.wattAxis;
        p.drawText(x, plot.top() - 4, axes[a].unit);
    }

    p.fillRect(l.band, kBandGround);
    p.setPen(Qt::black);
    for (const PixelTick& tick : in.ticks) {
        const QString label = text(tick.label);
        const int x = tick.x - fm.horizontalAdvance(label) / 2;
        // Labels are centred on their tick but pushed inward at the edges. In a window 500 wide, a
        // 40-pixel label for a tick at 495 starts at 460 instead of 475.
        p.drawText(std::clamp(x, 0, p.window().width() - fm.horizontalAdvance(label)), l.timeBaseline, label);
    }
    // Drawn after the grid and the tint, so the frame stays on top. A one-pixel pen outlines one
    // pixel more than the rectangle's width and height, hence the -1.
    p.drawRect(plot.adjusted(0, 0, -1, -1));
}

void paintTraces(QPainter& p, const ChartMapping& map, const ChartScale& scale, PointIt first, PointIt last) {
    if (first == last) return;
    p.setRenderHint(QPainter::Antialiasing, false);
    // The regulation mode along the time axis: each stretch from its point
    // to the next.
    p.setClipRect(map.band);
    // The last point has no successor to end its stretch, so it adds no colour until another point
    // follows. Stretches of unknown mode are skipped and leave the band's grey ground showing.
    for (auto it = first; it + 1 < last; ++it) {
        if (it->mode == STRIP_MODE_UNKNOWN) continue;
        const QRectF segment(QPointF(map.x(it->seconds), map.band.top()),
                             QPointF(map.x((it + 1)->seconds), map.band.bottom() + 1));
        p.fillRect(segment, it->mode == STRIP_MODE_CC ? kCcColour : kCvColour);
    }
    // Plain polylines without antialiasing: the traces are most of the
    // drawing, and smoothed ones cost several times as much to paint.
    p.setClipRect(map.plot);
    QPolygonF line;
    // Two vertices per point: the corner of the step and the point itself.
    line.reserve(2 * static_cast<int>(last - first));
    // Watts first and volts last, so the voltage lies on top where traces cross. The dash patterns
    // tell the traces apart without relying on colour.
    p.setPen(QPen(kWattColour, 2, Qt::DashLine));
    paintTrace(p, map, first, last, line, wattsOf, scale.watts);
    p.setPen(QPen(kAmpColour, 2, Qt::DotLine));
    paintTrace(
        p, map, first, last, line, [](const ChartPoint& q) { return q.amps; }, scale.amps);
    p.setPen(QPen(kVoltColour, 2, Qt::SolidLine));
    paintTrace(
        p, map, first, last, line, [](const ChartPoint& q) { return q.volts; }, scale.volts);
    p.setClipping(false);
}

// Returns the laid-out form of a text, laying it out only the first time. The reference is good
// only until the next call, which may empty the table; callers draw one text before asking for
// another.
const QStaticText& ChartTexts::operator()(const QString& text) {
    auto found = laidOut_.find(text);
    if (found != laidOut_.end()) return *found;
    // Live figures change with every reading; only the recent ones are kept.
    if (laidOut_.size() >= 64) laidOut_.clear();
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    // Does the layout now, for this font. A painter set to another font would make Qt lay the text
    // out again when drawing.
    laid.prepare(QTransform(), font_);
    return *laidOut_.insert(text, laid);
}

void paintBandLabels(QPainter& p, ChartTexts& texts, const ChartMapping& map, PointIt first, PointIt last, double end) {
    p.setPen(Qt::black);
    // Walks runs of equal mode rather than single points, so a run gets one label however many
    // points it has. It lasts until the first point of the next run, and the last one until `end`.
    for (auto it = first; it != last;) {
        auto next = it;
        while (next != last && next->mode == it->mode) ++next;
        const double to = next == last ? end : next->seconds;
        // Cut to the visible band, so the label is centred on the part that shows: with the band
        // starting at 80, a run from -100 to 180 has its label centred at 130.
        const QRectF segment(QPointF(std::max<double>(map.x(it->seconds), map.band.left()), map.band.top()),
                             QPointF(std::min<double>(map.x(to), map.band.right()), map.band.bottom()));
        if (it->mode != STRIP_MODE_UNKNOWN) {
            const QStaticText& label = texts(it->mode == STRIP_MODE_CC ? QStringLiteral("CC") : QStringLiteral("CV"));
            const QSizeF size = label.size();
            // A run too short for its label plus a small margin goes unlabelled; its colour still
            // shows the mode.
            if (segment.width() > size.width() + 4)
                p.drawStaticText(QPointF(std::round(segment.center().x() - size.width() / 2),
                                         std::round(segment.center().y() - size.height() / 2)),
                                 label);
        }
        it = next;
    }
}

void paintPlan(QPainter& p, const ChartMapping& map, const ChartScale& scale, const std::vector<PlanPoint>& plan) {
    if (plan.empty()) return;
    // The whole plan is walked, in view or not, and the clip removes what falls outside the plot.
    p.setClipRect(map.plot);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPolygonF line;
    const auto trace = [&](const QColor& colour, auto value, double top) {
        QColor pale = colour;
        pale.setAlpha(170);
        p.setPen(QPen(pale, 1.5, Qt::DashDotLine));
        line.clear();
        for (const PlanPoint& q : plan) {
            const double v = value(q);
            if (std::isnan(v)) {
                p.drawPolyline(line);
                line.clear();
                continue;
            }
            // Joined straight, without the held corner of paintTrace: a ramp from 5 V to 10 V is
            // drawn slanted, and two points at one time make an upright step.
            line.append(QPointF(map.x(q.seconds), map.y(v, top)));
        }
        p.drawPolyline(line);
    };
    trace(
        kAmpColour, [](const PlanPoint& q) { return q.amps; }, scale.amps);
    trace(
        kVoltColour, [](const PlanPoint& q) { return q.volts; }, scale.volts);
    // Smoothing and clipping are painter state, so both are switched off again for whatever is
    // painted next.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipping(false);
}

std::array<QString, 3> legendItems(const ChartPoint& latest) {
    return {QStringLiteral("V %1 V").arg(text(valueText(latest.volts, 2))),
            QStringLiteral("I %1 A").arg(text(valueText(latest.amps, 2))),
            QStringLiteral("P %1 W").arg(text(valueText(wattsOf(latest), 1)))};
}

// The cursor's readout takes the place of the latest figures. Without a readout and with a null
// `latest` the line stays empty, apart from the paused mark.
void paintLegend(QPainter& p, ChartTexts& texts, const ChartLayout& layout, const ChartPoint* latest,
                 const QString& readout, bool paused) {
    const QFontMetrics fm(texts.font());
    // drawText places the baseline and drawStaticText the top edge. With an ascent of 12, baseline
    // 14 and top 2 put both on the same line.
    const int baseline = fm.ascent() + 2;
    const int top = 2;  // of the line whose baseline that is
    int x = layout.plot.left() + 24;
    if (!readout.isEmpty()) {
        // The cursor's readout changes with every move: not worth keeping.
        p.setPen(Qt::black);
        p.drawText(x, baseline, readout);
    } else if (latest) {
        const std::array<QString, 3> items = legendItems(*latest);
        const QColor colours[] = {kVoltColour, kAmpColour, kWattColour};
        for (int i = 0; i < 3; ++i) {
            const QStaticText& item = texts(items[i]);
            p.setPen(colours[i]);
            p.drawStaticText(x, top, item);
            // The width is rounded up so that neighbours keep their full gap: an item 60.3 wide
            // moves x on by 61 + 24 = 85.
            x += static_cast<int>(std::ceil(item.size().width())) + 24;
        }
    }
    if (paused) {
        p.setPen(Qt::darkGray);
        const QStaticText& mark = texts(QStringLiteral("paused"));
        p.drawStaticText(layout.plot.right() - static_cast<int>(std::ceil(mark.size().width())), top, mark);
    }
}

// Runs through the plot and on across the band, so the mode can be read at the same time as the
// values. Nothing is clipped here, so the caller has to pass an x inside the plot.
void paintCursor(QPainter& p, const ChartLayout& layout, int x) {
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1, Qt::SolidLine));
    p.drawLine(x, layout.plot.top(), x, layout.band.bottom());
}

}  // namespace tk
