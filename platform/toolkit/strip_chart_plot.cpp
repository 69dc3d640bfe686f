#include "strip_chart_plot.h"

#include "strip_chart_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tk {

StripChartPlot::StripChartPlot(StripChartView* view) : QWidget(view), view_(view) {
    setObjectName("stripChartPlot");
    setMinimumSize(360, chartMinimumHeight(QFontMetrics(font())));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setToolTip("Wheel: zoom the time axis. Drag: scroll back. End: back to the newest readings.");
}

ChartMapping StripChartPlot::Frame::mapping() const {
    // From the span, not from the range's ends: their difference wavers in
    // the last bits as time moves on, and the layer goes by the scale.
    return {layout.plot, layout.band, range.start, layout.plot.width() / span};
}

namespace {

// The pixel column of x. A tick that falls exactly between two columns (the
// span's round fractions often do) must land on the same one every time,
// whatever the last bits of the clock: a tick that wavered would redraw the
// whole background with each reading.
int column(double x) { return static_cast<int>(std::floor(x + 0.5 + 1e-6)); }

}  // namespace

const ChartLayout& StripChartPlot::layout() const {
    // Working it out measures text, which costs more than the rest of a frame.
    if (!layout_ || layout_->first != size()) layout_.emplace(size(), chartLayout(size(), QFontMetrics(font())));
    return layout_->second;
}

void StripChartPlot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) layout_.reset();
    QWidget::changeEvent(event);
}

// Live, the ticks keep their place against the newest reading as it moves
// on: worked out (and their labels written) only when the range does move
// against it. Their times are offsets from the newest reading.
const std::vector<TimeTick>& StripChartPlot::ticksAround(const TimeRange& range, double newest, double step,
                                                         bool live) const {
    const TimeRange offsets{range.start - newest, range.end - newest};
    // The offsets waver in their last bits as the clock grows.
    const double slack = 1e-9 * step;
    if (!ticks_ || ticks_->live != live || ticks_->step != step ||
        std::fabs(ticks_->offsets.start - offsets.start) > slack ||
        std::fabs(ticks_->offsets.end - offsets.end) > slack)
        ticks_ = TickCache{offsets, step, live, timeTicks(offsets, 0.0, step, live)};
    return ticks_->ticks;
}

StripChartPlot::Frame StripChartPlot::frame() const {
    const auto& points = view_->history();
    Frame f{layout(), view_->range(), view_->windowSeconds(), points.begin(), points.end(), {}, {}};
    f.first = std::lower_bound(points.begin(), points.end(), f.range.start,
                               [](const ChartPoint& q, double t) { return q.seconds < t; });
    // One point before the window, so the lines run in from its edge.
    if (f.first != points.begin()) --f.first;
    f.last = std::upper_bound(f.first, points.end(), f.range.end,
                              [](double t, const ChartPoint& q) { return t < q.seconds; });
    f.scale = chartScale(f.first, f.last, view_->plan(), f.range);

    const ChartMapping map = f.mapping();
    const TimeExtent extent = view_->extent();
    const bool live = view_->axis().live();
    f.background = {f.layout, f.scale, {}, f.layout.plot.right() + 1};
    for (const TimeTick& tick : ticksAround(f.range, extent.newest, tickStep(f.span), live))
        f.background.ticks.push_back({column(map.x(extent.newest + tick.seconds)), tick.label});
    if (extent.planEnd > extent.newest && extent.newest < f.range.end)
        f.background.aheadX = column(map.x(extent.newest));
    return f;
}

void StripChartPlot::ensureBackground(const Frame& f) {
    if (backgroundOf_ && *backgroundOf_ == f.background && background_.size() == size() * devicePixelRatio()) return;
    background_ = QPixmap(size() * devicePixelRatio());
    background_.setDevicePixelRatio(devicePixelRatio());
    QPainter p(&background_);
    paintBackground(p, QFontMetrics(font()), f.background);
    backgroundOf_ = f.background;
}

// The traces' layer follows the time axis by scrolling whole pixels and
// drawing only the points that came since; anything else (new axes, a new
// span or size, points thinned, a jump in time) draws it afresh.
StripChartPlot::TracesStep StripChartPlot::tracesStep(const Frame& f) const {
    const QRect area = f.layout.traces();
    const qreal ratio = devicePixelRatio();
    const double pixelsPerSecond = f.mapping().pixelsPerSecond;
    TracesStep step;
    step.added = view_->appended() - tracesAppended_;
    step.shift = std::floor((f.range.start - tracesStart_) * pixelsPerSecond * ratio + 1e-6);
    // Scrolled on, the layer is whole only if it followed the readings all
    // along: a held plot drew the points that came meanwhile outside its
    // view, and a scroll back through the history reveals old points.
    const bool following = view_->axis().live() && tracesLive_;
    step.fresh = !tracesValid_ || traces_.size() != area.size() * ratio || !(tracesScale_ == f.scale) ||
                 tracesPixelsPerSecond_ != pixelsPerSecond || tracesReshaped_ != view_->reshaped() ||
                 step.shift < 0.0 || step.shift >= traces_.width() || (step.shift > 0.0 && !following) ||
                 step.added + 1 > view_->history().size();
    return step;
}

void StripChartPlot::ensureTraces(const Frame& f) {
    const QRect area = f.layout.traces();
    const qreal ratio = devicePixelRatio();
    const double pixelsPerSecond = f.mapping().pixelsPerSecond;
    const auto& points = view_->history();
    const TracesStep step = tracesStep(f);

    ChartMapping map = f.mapping();
    map.plot.translate(-area.topLeft());
    map.band.translate(-area.topLeft());
    PointIt from = f.first;
    if (step.fresh) {
        ++freshDraws;
        traces_ = QPixmap(area.size() * ratio);
        traces_.setDevicePixelRatio(ratio);
        traces_.fill(Qt::transparent);
        tracesStart_ = f.range.start;
    } else {
        if (step.shift > 0.0) {
            const int dx = static_cast<int>(step.shift);
            traces_.scroll(-dx, 0, traces_.rect());
            QPainter clear(&traces_);
            clear.setCompositionMode(QPainter::CompositionMode_Clear);
            clear.fillRect(QRectF(QPointF((traces_.width() - dx) / ratio, 0), QSizeF(dx / ratio, area.height())),
                           Qt::transparent);
            tracesStart_ += step.shift / ratio / pixelsPerSecond;
        }
        // The newest drawn point starts the new stretch.
        from = points.end() - static_cast<std::ptrdiff_t>(step.added) - 1;
    }
    map.start = tracesStart_;
    if (step.fresh || step.added > 0) {
        QPainter p(&traces_);
        paintTraces(p, map, f.scale, from, points.end());
    }
    tracesScale_ = f.scale;
    tracesPixelsPerSecond_ = pixelsPerSecond;
    tracesAppended_ = view_->appended();
    tracesReshaped_ = view_->reshaped();
    tracesLive_ = view_->axis().live();
    tracesValid_ = true;
}

// Whether the points that came since the last paint show: the traces moved
// on by a whole pixel, a trace reached another row, a gap or the mode
// changed, or the legend's figures did. Points that only lengthen a line
// within its last pixel wait for the next that shows.
bool StripChartPlot::newPointsShow(const Frame& f) const {
    const TracesStep step = tracesStep(f);
    if (step.fresh || step.shift != 0.0) return true;
    if (step.added == 0) return false;
    const auto& points = view_->history();
    const qreal ratio = devicePixelRatio();
    const ChartMapping map = f.mapping();
    auto row = [&](double value, double top) {
        return std::isnan(value) ? -1L : std::lround(map.y(value, top) * ratio);
    };
    auto rows = [&](const ChartPoint& q) {
        return std::array<long, 3>{row(q.volts, f.scale.volts), row(q.amps, f.scale.amps),
                                   row(powerOf(q.volts, q.amps), f.scale.watts)};
    };
    const ChartPoint& drawn = *(points.end() - static_cast<std::ptrdiff_t>(step.added) - 1);
    const auto drawnRows = rows(drawn);
    for (auto it = points.end() - static_cast<std::ptrdiff_t>(step.added); it != points.end(); ++it)
        if (it->mode != drawn.mode || rows(*it) != drawnRows) return true;
    const ChartPoint* latest = f.first != f.last ? &*(f.last - 1) : nullptr;
    return !latest || legendItems(*latest) != legendShown_;
}

void StripChartPlot::paintEvent(QPaintEvent* event) {
    ++paints;
    const Frame f = frame();
    ensureBackground(f);
    ensureTraces(f);
    QPainter p(this);
    p.drawPixmap(0, 0, background_);
    p.drawPixmap(f.layout.traces().topLeft(), traces_);

    const ChartMapping map = f.mapping();
    if (!texts_ || texts_->font() != font()) texts_.emplace(font());
    paintBandLabels(p, *texts_, map, f.first, f.last, std::min(f.range.end, view_->extent().newest));
    paintPlan(p, map, f.scale, view_->plan());
    // The legend when it is to be painted: new points that do not change
    // its figures leave it out.
    if (event->region().intersects(f.layout.legend)) {
        const ChartPoint* latest = f.first != f.last ? &*(f.last - 1) : nullptr;
        paintLegend(p, *texts_, f.layout, latest, QString::fromStdString(readout()), view_->paused());
        legendShown_ = latest ? legendItems(*latest) : std::array<QString, 3>{};
    }
    if (cursorX_) paintCursor(p, f.layout, *cursorX_);
}

void StripChartPlot::refresh() {
    const Frame f = frame();
    if (!backgroundOf_ || !(*backgroundOf_ == f.background))
        update();
    else
        update(QRegion(f.layout.traces()).united(f.layout.legend));
}

void StripChartPlot::pointsCame() {
    const Frame f = frame();
    if (!backgroundOf_ || !(*backgroundOf_ == f.background)) return update();
    if (!newPointsShow(f)) return;
    const ChartPoint* latest = f.first != f.last ? &*(f.last - 1) : nullptr;
    const bool legendChanged = !latest || legendItems(*latest) != legendShown_;
    update(legendChanged ? QRegion(f.layout.traces()).united(f.layout.legend) : QRegion(f.layout.traces()));
}

double StripChartPlot::timeAt(int x) const {
    const Frame f = frame();
    return f.range.start + (x - f.layout.plot.left()) / f.mapping().pixelsPerSecond;
}

std::string StripChartPlot::readout() const {
    if (!cursorX_) return "";
    return cursorReadout(view_->history(), view_->plan(), timeAt(*cursorX_), view_->axis().live());
}

void StripChartPlot::mouseMoveEvent(QMouseEvent* event) {
    const int x = static_cast<int>(event->position().x());
    if (dragFromX_) {
        view_->scrollTo(dragFromEnd_ - (x - *dragFromX_) / frame().mapping().pixelsPerSecond);
        return;
    }
    const QRect plot = frame().layout.plot;
    const bool over = plot.contains(event->position().toPoint());
    const std::optional<int> cursor = over ? std::optional<int>(x) : std::nullopt;
    if (cursor == cursorX_) return;
    cursorX_ = cursor;
    refresh();
}

void StripChartPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragFromX_ = static_cast<int>(event->position().x());
    dragFromEnd_ = view_->range().end;
    setCursor(Qt::ClosedHandCursor);
}

void StripChartPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragFromX_.reset();
    setCursor(Qt::CrossCursor);
}

void StripChartPlot::leaveEvent(QEvent*) {
    if (!cursorX_) return;
    cursorX_.reset();
    refresh();
}

void StripChartPlot::wheelEvent(QWheelEvent* event) {
    // A notch is 120; touchpads send less at a time, which adds up.
    const QPoint delta = event->angleDelta();
    const bool sideways = delta.x() != 0 || (event->modifiers() & Qt::ShiftModifier);
    wheelRest_ += sideways ? (delta.x() != 0 ? delta.x() : delta.y()) : delta.y();
    const int steps = wheelRest_ / 120;
    wheelRest_ -= steps * 120;
    if (steps == 0) return event->accept();
    if (sideways)
        view_->scrollTo(view_->range().end - steps * view_->windowSeconds() / 10.0);
    else
        view_->zoom(steps, timeAt(static_cast<int>(event->position().x())));
    event->accept();
}

void StripChartPlot::keyPressEvent(QKeyEvent* event) {
    const double span = view_->windowSeconds();
    const double end = view_->range().end;
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal: view_->zoom(1, view_->range().start + span / 2); break;
        case Qt::Key_Minus: view_->zoom(-1, view_->range().start + span / 2); break;
        case Qt::Key_Left: view_->scrollTo(end - span / 10.0); break;
        case Qt::Key_Right: view_->scrollTo(end + span / 10.0); break;
        case Qt::Key_PageUp: view_->scrollTo(end - span); break;
        case Qt::Key_PageDown: view_->scrollTo(end + span); break;
        case Qt::Key_Home: view_->scrollTo(-HUGE_VAL); break;
        case Qt::Key_End: view_->setPaused(false); break;
        default: return QWidget::keyPressEvent(event);
    }
    event->accept();
}

}  // namespace tk
