#include "strip_chart_view.h"

#include "strip_chart.h"
#include "strip_chart_scale.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tk {

namespace {

struct WindowChoice {
    const char* label;
    double seconds;
};
constexpr WindowChoice kWindows[] = {{"10 s", 10.0}, {"60 s", 60.0}, {"10 min", 600.0}, {"1 h", 3600.0}};
constexpr int kDefaultWindow = 1;

const QColor kVoltColour(0x1f, 0x5f, 0xbf);
const QColor kAmpColour(0xc0, 0x39, 0x2b);
const QColor kWattColour(0x2e, 0x8b, 0x57);
const QColor kCvColour(0x3c, 0xb0, 0x4a);
const QColor kCcColour(0xe6, 0x8a, 0x00);

QString axisNumber(double value, double top) { return QString::fromStdString(axisLabel(value, top)); }

// The legend's figure: the latest reading, or a dash while there is none.
QString legendNumber(double value, int decimals) {
    if (!std::isfinite(value)) return QStringLiteral("\u2014");
    if (std::fabs(value) >= 1e8) return QString::fromStdString(axisLabel(value, value));
    return QString::number(value, 'f', decimals);
}

double power(const ChartPoint& q) {
    const double watts = q.volts * q.amps;
    return std::isfinite(watts) ? watts : std::nan("");
}

QString timeLabel(double secondsAgo, double window) {
    if (secondsAgo <= 0.0) return QStringLiteral("now");
    if (window <= 60.0) return QStringLiteral("-%1 s").arg(secondsAgo, 0, 'f', 0);
    return QStringLiteral("-%1 min").arg(secondsAgo / 60.0, 0, 'f', secondsAgo < 600.0 ? 1 : 0);
}

}  // namespace

class StripChartPlot : public QWidget {
public:
    explicit StripChartPlot(StripChartView* view) : QWidget(view), view_(view) {
        setMinimumSize(360, 160);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    double endSeconds = 0.0;  // right edge while paused
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setRenderHint(QPainter::Antialiasing, false);
        const QFontMetrics fm(font());
        const int left = fm.horizontalAdvance("8.0e308") + 14;
        const int right = 2 * (fm.horizontalAdvance("8.0e308") + 10);
        const int top = fm.height() + 8;
        const int bandHeight = fm.height() + 2;
        const int bottom = fm.height() + bandHeight + 8;
        const QRect plot(left, top, std::max(10, width() - left - right), std::max(10, height() - top - bottom));

        const auto& points = view_->history();
        const double window = view_->windowSeconds();
        const double end = view_->paused() ? endSeconds : (points.empty() ? 0.0 : points.back().seconds);
        const double start = end - window;
        auto first = std::lower_bound(points.begin(), points.end(), start,
                                      [](const ChartPoint& q, double t) { return q.seconds < t; });
        // One point before the window, so the lines run in from its edge.
        if (first != points.begin()) --first;
        auto last =
            std::upper_bound(first, points.end(), end, [](double t, const ChartPoint& q) { return t < q.seconds; });

        // Gaps (NaN) and the product of two huge readings count for nothing.
        double vMax = 0.0, aMax = 0.0, wMax = 0.0;
        for (auto it = first; it != last; ++it) {
            if (it->volts > vMax) vMax = it->volts;
            if (it->amps > aMax) aMax = it->amps;
            const double watts = power(*it);
            if (watts > wMax) wMax = watts;
        }
        vMax = axisTop(vMax);
        aMax = axisTop(aMax);
        wMax = axisTop(wMax);

        const auto xOf = [&](double t) { return plot.left() + (t - start) / window * plot.width(); };
        const auto yOf = [&](double value, double top) {
            return plot.bottom() - std::clamp(value / top, -0.05, 1.05) * plot.height();
        };

        // Grid and the three value axes, sharing the grid lines.
        constexpr int kRows = 5;
        p.setPen(QColor(0xdd, 0xdd, 0xdd));
        for (int i = 0; i <= kRows; ++i) {
            const int y = plot.bottom() - i * plot.height() / kRows;
            p.drawLine(plot.left(), y, plot.right(), y);
        }
        // Round steps: 2 s, 10 s, 2 min, 10 min.
        const int kColumns = window == 10.0 || window == 600.0 ? 5 : 6;
        for (int i = 0; i <= kColumns; ++i) {
            const int x = plot.left() + i * plot.width() / kColumns;
            p.drawLine(x, plot.top(), x, plot.bottom());
        }
        const int rightA = plot.right() + 6;
        const int rightW = rightA + right / 2;
        for (int i = 0; i <= kRows; ++i) {
            const int y = plot.bottom() - i * plot.height() / kRows + fm.ascent() / 2;
            const double f = static_cast<double>(i) / kRows;
            p.setPen(kVoltColour);
            const QString v = axisNumber(f * vMax, vMax);
            p.drawText(plot.left() - 6 - fm.horizontalAdvance(v), y, v);
            p.setPen(kAmpColour);
            p.drawText(rightA, y, axisNumber(f * aMax, aMax));
            p.setPen(kWattColour);
            p.drawText(rightW, y, axisNumber(f * wMax, wMax));
        }
        p.setPen(kVoltColour);
        p.drawText(plot.left() - 6 - fm.horizontalAdvance("V"), top - 4, "V");
        p.setPen(kAmpColour);
        p.drawText(rightA, top - 4, "A");
        p.setPen(kWattColour);
        p.drawText(rightW, top - 4, "W");

        // The regulation mode along the time axis.
        const QRect band(plot.left(), plot.bottom() + 3, plot.width(), bandHeight);
        p.fillRect(band, QColor(0xee, 0xee, 0xee));
        for (auto it = first; it != last;) {
            auto next = it;
            while (next != last && next->mode == it->mode) ++next;
            const double to = next == last ? end : next->seconds;
            const QRectF segment(QPointF(std::max<double>(xOf(it->seconds), plot.left()), band.top()),
                                 QPointF(std::min<double>(xOf(to), plot.right()), band.bottom()));
            if (it->mode != STRIP_MODE_UNKNOWN && segment.width() > 0.0) {
                p.fillRect(segment, it->mode == STRIP_MODE_CC ? kCcColour : kCvColour);
                const QString label = it->mode == STRIP_MODE_CC ? "CC" : "CV";
                if (segment.width() > fm.horizontalAdvance(label) + 4) {
                    p.setPen(Qt::black);
                    p.drawText(segment, Qt::AlignCenter, label);
                }
            }
            it = next;
        }
        p.setPen(Qt::black);
        for (int i = 0; i <= kColumns; ++i) {
            const double ago = window * (kColumns - i) / kColumns;
            const QString label = timeLabel(ago, window);
            const int x = plot.left() + i * plot.width() / kColumns - fm.horizontalAdvance(label) / 2;
            p.drawText(std::clamp(x, 0, width() - fm.horizontalAdvance(label)), band.bottom() + fm.ascent() + 3, label);
        }
        p.drawRect(plot.adjusted(0, 0, -1, -1));

        // The three traces.
        p.setClipRect(plot);
        // Plain polylines without antialiasing: the traces are most of the
        // drawing, and smoothed ones cost several times as much to paint.
        // Each reading holds until the next one (steps, as the supply's
        // output does between readings); a gap ends the line.
        QPolygonF line;
        line.reserve(2 * static_cast<int>(last - first));
        const auto trace = [&](const QColor& colour, Qt::PenStyle style, auto value, double topValue) {
            p.setPen(QPen(colour, 2, style));
            line.clear();
            for (auto it = first; it != last; ++it) {
                const double v = value(*it);
                if (std::isnan(v)) {
                    p.drawPolyline(line);
                    line.clear();
                    continue;
                }
                const double y = yOf(v, topValue);
                if (!line.isEmpty()) line.append(QPointF(xOf(it->seconds), line.back().y()));
                line.append(QPointF(xOf(it->seconds), y));
            }
            p.drawPolyline(line);
        };
        trace(kWattColour, Qt::DashLine, power, wMax);
        trace(
            kAmpColour, Qt::DotLine, [](const ChartPoint& q) { return q.amps; }, aMax);
        trace(
            kVoltColour, Qt::SolidLine, [](const ChartPoint& q) { return q.volts; }, vMax);
        p.setClipping(false);

        // Legend with the latest values.
        if (first != last) {
            const ChartPoint& now = *(last - 1);
            const QString legend[] = {QStringLiteral("V %1 V").arg(legendNumber(now.volts, 2)),
                                      QStringLiteral("I %1 A").arg(legendNumber(now.amps, 2)),
                                      QStringLiteral("P %1 W").arg(legendNumber(power(now), 1))};
            const QColor colours[] = {kVoltColour, kAmpColour, kWattColour};
            int x = plot.left() + 24;
            for (int i = 0; i < 3; ++i) {
                p.setPen(colours[i]);
                p.drawText(x, fm.ascent() + 2, legend[i]);
                x += fm.horizontalAdvance(legend[i]) + 24;
            }
        }
        if (view_->paused()) {
            p.setPen(Qt::darkGray);
            p.drawText(plot.adjusted(0, 4, -6, 0), Qt::AlignRight | Qt::AlignTop, "paused");
        }
    }

private:
    StripChartView* view_;
};

StripChartView::StripChartView(QWidget* parent) : QWidget(parent) {
    setObjectName("stripChartView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Window:", this));
    windowChoice_ = new QComboBox(this);
    windowChoice_->setObjectName("stripChartWindow");
    for (const WindowChoice& w : kWindows) windowChoice_->addItem(w.label);
    windowChoice_->setCurrentIndex(kDefaultWindow);
    controls->addWidget(windowChoice_);
    pauseButton_ = new QPushButton("Pause", this);
    pauseButton_->setObjectName("stripChartPause");
    controls->addWidget(pauseButton_);
    controls->addStretch(1);
    column->addLayout(controls);
    plot_ = new StripChartPlot(this);
    column->addWidget(plot_, 1);

    // However often points come, the plot is painted at most once per frame
    // of the display.
    frame_ = new QTimer(this);
    frame_->setSingleShot(true);
    const qreal rate = screen() && screen()->refreshRate() > 1.0 ? screen()->refreshRate() : 60.0;
    frame_->setInterval(static_cast<int>(std::ceil(1000.0 / rate)));
    QObject::connect(frame_, &QTimer::timeout, plot_, qOverload<>(&QWidget::update));

    QObject::connect(windowChoice_, &QComboBox::currentIndexChanged, this, [this](int) { plot_->update(); });
    QObject::connect(pauseButton_, &QPushButton::clicked, this, [this] { setPaused(!paused_); });
}

void StripChartView::addPoint(const ChartPoint& point) {
    appendPoint(history_, point, HistoryLimits{});
    schedule();
}

void StripChartView::clear() {
    history_.clear();
    plot_->update();
}

double StripChartView::windowSeconds() const { return kWindows[std::max(0, windowChoice_->currentIndex())].seconds; }

void StripChartView::setWindowIndex(int index) { windowChoice_->setCurrentIndex(index); }

void StripChartView::setPaused(bool paused) {
    paused_ = paused;
    plot_->endSeconds = history_.empty() ? 0.0 : history_.back().seconds;
    pauseButton_->setText(paused ? "Resume" : "Pause");
    plot_->update();
}

int StripChartView::paints() const { return plot_->paints; }

void StripChartView::schedule() {
    if (!paused_ && !frame_->isActive()) frame_->start();
}

StripChartView* stripChartView(QWidget* placeholder) {
    if (!placeholder) return nullptr;
    if (auto* view = placeholder->findChild<StripChartView*>(QString(), Qt::FindDirectChildrenOnly)) return view;
    auto* layout = placeholder->layout();
    if (!layout) {
        layout = new QVBoxLayout(placeholder);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto* view = new StripChartView(placeholder);
    layout->addWidget(view);
    // Made after the rest of the form, the chart's own controls would come
    // last on Tab, after everything below the chart; they belong where the
    // chart sits.
    QWidget* before = placeholder->previousInFocusChain();
    while (before != placeholder && (view->isAncestorOf(before) || !(before->focusPolicy() & Qt::TabFocus)))
        before = before->previousInFocusChain();
    if (before == placeholder) return view;
    for (QWidget* child : view->findChildren<QWidget*>()) {
        if (!(child->focusPolicy() & Qt::TabFocus)) continue;
        QWidget::setTabOrder(before, child);
        before = child;
    }
    return view;
}

}  // namespace tk
