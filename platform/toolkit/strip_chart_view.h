// The widget a strip-chart control shows: a QPainter drawing with its own
// window choice and pause button. Only the toolkit sees it.
#ifndef DOVIRAZ_TOOLKIT_STRIP_CHART_VIEW_H
#define DOVIRAZ_TOOLKIT_STRIP_CHART_VIEW_H

#include "strip_chart_history.h"

#include <QWidget>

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
    double windowSeconds() const;
    void setWindowIndex(int index);
    bool paused() const { return paused_; }
    void setPaused(bool paused);
    // Paints done so far (for tests of the coalescing).
    int paints() const;

private:
    void schedule();
    std::vector<ChartPoint> history_;
    bool paused_ = false;
    QComboBox* windowChoice_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    StripChartPlot* plot_ = nullptr;
    QTimer* frame_ = nullptr;
};

// The view inside a strip-chart control's placeholder widget, made on first use.
StripChartView* stripChartView(QWidget* placeholder);

}  // namespace tk

#endif
