// The widget a strip-chart control shows: the plot with its window choice
// and its pause / live button, the points and the plan it draws, and where
// in time it looks. Only the toolkit sees it.
#ifndef DOVIRAZ_TOOLKIT_STRIP_CHART_VIEW_H
#define DOVIRAZ_TOOLKIT_STRIP_CHART_VIEW_H

#include "strip_chart_history.h"
#include "strip_chart_readout.h"
#include "strip_chart_time.h"

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;
class QTimer;

namespace tk {

class StripChartPlot;

class StripChartView : public QWidget {
public:
    explicit StripChartView(QWidget* parent);
    void addPoint(const ChartPoint& point);
    void clear();
    const std::vector<ChartPoint>& history() const { return history_; }
    // Points ever added, and a count that moves whenever points already
    // drawn changed (cleared, thinned): what the plot's cache goes by.
    std::uint64_t appended() const { return appended_; }
    std::uint64_t reshaped() const { return reshaped_; }

    void setPlan(std::vector<PlanPoint> plan);
    const std::vector<PlanPoint>& plan() const { return plan_; }

    // Where the plot looks in time, and what it holds to look at.
    const TimeAxis& axis() const { return axis_; }
    TimeExtent extent() const;
    TimeRange range() const { return axis_.range(extent()); }
    double windowSeconds() const { return axis_.span(); }
    // The four windows offered since the chart's first version, 0: 10 s,
    // 1: 60 s, 2: 10 min, 3: 1 h.
    void setWindowIndex(int index);
    void setSpanIndex(int index);
    bool paused() const { return !axis_.live(); }
    void setPaused(bool paused);
    // The operator's moves on the plot.
    void zoom(int steps, double anchor);
    void scrollTo(double end);

    // What the cursor's readout says now ("" with no cursor over the plot).
    std::string cursorReadout() const;
    // Paints done so far (for tests of the coalescing).
    int paints() const;
    StripChartPlot* plot() const { return plot_; }

private:
    void schedule();
    void pointsCame();
    void axisChanged();
    std::vector<ChartPoint> history_;
    std::vector<PlanPoint> plan_;
    std::uint64_t appended_ = 0;
    std::uint64_t reshaped_ = 0;
    TimeAxis axis_;
    QComboBox* windowChoice_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    StripChartPlot* plot_ = nullptr;
    QTimer* frame_ = nullptr;
    bool pointsQueued_ = false;
    QElapsedTimer sinceRefresh_;
};

// The view inside a strip-chart control's placeholder widget, made on first use.
StripChartView* stripChartView(QWidget* placeholder);

}  // namespace tk

#endif
