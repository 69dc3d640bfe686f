#include "strip_chart_view.h"

#include "strip_chart_plot.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tk {

namespace {

const char* const kSpanLabels[kChartSpanCount] = {"5 s",   "10 s",   "20 s",   "30 s",   "60 s", "2 min",
                                                  "5 min", "10 min", "20 min", "30 min", "1 h"};
// The first version's four windows, by their place among the spans.
constexpr int kWindowSpans[] = {1, 4, 7, 10};

}  // namespace

StripChartView::StripChartView(QWidget* parent) : QWidget(parent) {
    setObjectName("stripChartView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Window:", this));
    windowChoice_ = new QComboBox(this);
    windowChoice_->setObjectName("stripChartWindow");
    for (const char* label : kSpanLabels) windowChoice_->addItem(label);
    windowChoice_->setCurrentIndex(kDefaultSpanIndex);
    controls->addWidget(windowChoice_);
    pauseButton_ = new QPushButton("Pause", this);
    pauseButton_->setObjectName("stripChartPause");
    controls->addWidget(pauseButton_);
    controls->addStretch(1);
    column->addLayout(controls);
    plot_ = new StripChartPlot(this);
    column->addWidget(plot_, 1);

    // However often points come, the plot is painted at most once per frame
    // of the display, and only when they change what it shows; with
    // readings a few times a second, that is at most once per reading.
    frame_ = new QTimer(this);
    frame_->setSingleShot(true);
    const qreal rate = screen() && screen()->refreshRate() > 1.0 ? screen()->refreshRate() : 60.0;
    frame_->setInterval(static_cast<int>(std::ceil(1000.0 / rate)));
    QObject::connect(frame_, &QTimer::timeout, this, [this] { pointsCame(); });

    QObject::connect(windowChoice_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index != axis_.spanIndex()) setSpanIndex(index);
    });
    QObject::connect(pauseButton_, &QPushButton::clicked, this, [this] { setPaused(axis_.live()); });
}

TimeExtent StripChartView::extent() const {
    TimeExtent e;
    if (!history_.empty()) {
        e.oldest = history_.front().seconds;
        e.newest = history_.back().seconds;
    } else if (!plan_.empty()) {
        // Nothing read yet: the plan starts where "now" is.
        e.oldest = e.newest = plan_.front().seconds;
    }
    e.planEnd = plan_.empty() ? e.newest : std::max(e.newest, plan_.back().seconds);
    return e;
}

void StripChartView::addPoint(const ChartPoint& point) {
    if (appendPoint(history_, point, HistoryLimits{})) ++reshaped_;
    ++appended_;
    schedule();
}

void StripChartView::clear() {
    history_.clear();
    ++reshaped_;
    plot_->update();
}

void StripChartView::setPlan(std::vector<PlanPoint> plan) {
    plan_ = std::move(plan);
    plot_->update();
}

void StripChartView::setWindowIndex(int index) {
    setSpanIndex(kWindowSpans[std::clamp(index, 0, static_cast<int>(std::size(kWindowSpans)) - 1)]);
}

void StripChartView::setSpanIndex(int index) {
    axis_.setSpanIndex(index, extent());
    axisChanged();
}

void StripChartView::setPaused(bool paused) {
    if (paused)
        axis_.pause(extent());
    else
        axis_.goLive();
    axisChanged();
}

void StripChartView::zoom(int steps, double anchor) {
    axis_.zoom(steps, anchor, extent());
    axisChanged();
}

void StripChartView::scrollTo(double end) {
    axis_.scrollTo(end, extent());
    axisChanged();
}

void StripChartView::axisChanged() {
    if (windowChoice_->currentIndex() != axis_.spanIndex()) windowChoice_->setCurrentIndex(axis_.spanIndex());
    pauseButton_->setText(axis_.live() ? "Pause" : "Live");
    pauseButton_->setToolTip(axis_.live() ? "Hold the chart still" : "Back to the newest readings");
    plot_->update();
}

std::string StripChartView::cursorReadout() const { return plot_->readout(); }

int StripChartView::paints() const { return plot_->paints; }

// Points a frame or more after the last look are looked at once the event
// at hand is done (all of a batch in one go), without a timer's wake-up of
// their own; those sooner wait for the frame.
void StripChartView::schedule() {
    if (pointsQueued_ || frame_->isActive()) return;
    const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : frame_->interval();
    if (since < frame_->interval()) {
        frame_->start(static_cast<int>(frame_->interval() - since));
        return;
    }
    pointsQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pointsQueued_ = false;
            pointsCame();
        },
        Qt::QueuedConnection);
}

void StripChartView::pointsCame() {
    sinceRefresh_.start();
    plot_->pointsCame();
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
