// The strip chart's plot: paints from caches (the background until the axes
// change, the traces' layer scrolled as time moves on and drawn only where
// points are new) and takes the operator's mouse, wheel and keys.
#ifndef DOVIRAZ_TOOLKIT_STRIP_CHART_PLOT_H
#define DOVIRAZ_TOOLKIT_STRIP_CHART_PLOT_H

#include "strip_chart_paint.h"

#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tk {

class StripChartView;

class StripChartPlot : public QWidget {
public:
    explicit StripChartPlot(StripChartView* view);
    // Asks for a repaint of what the view's change touches: the whole plot
    // when its axes move, else the traces and the legend.
    void refresh();
    // New points: a repaint only once they change what the plot shows.
    void pointsCame();
    std::string readout() const;
    int paints = 0;
    int freshDraws = 0;  // of the traces' layer, whole

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What one paint is made of, worked out from the view.
    struct Frame {
        ChartLayout layout;
        TimeRange range;
        double span;
        PointIt first, last;  // the points in view, and one before
        ChartScale scale;
        BackgroundInput background;
        ChartMapping mapping() const;
    };
    const ChartLayout& layout() const;
    const std::vector<TimeTick>& ticksAround(const TimeRange& range, double newest, double step, bool live) const;
    Frame frame() const;
    void ensureBackground(const Frame& f);
    // What the traces' layer needs for a frame: drawn afresh, or scrolled
    // by `shift` device pixels with `added` points drawn on.
    struct TracesStep {
        bool fresh = false;
        double shift = 0.0;
        std::uint64_t added = 0;
    };
    TracesStep tracesStep(const Frame& f) const;
    void ensureTraces(const Frame& f);
    bool newPointsShow(const Frame& f) const;
    double timeAt(int x) const;

    StripChartView* view_;
    std::optional<ChartTexts> texts_;
    struct TickCache {
        TimeRange offsets;
        double step;
        bool live;
        std::vector<TimeTick> ticks;
    };
    mutable std::optional<TickCache> ticks_;
    // The layout for the size it was worked out for.
    mutable std::optional<std::pair<QSize, ChartLayout>> layout_;
    QPixmap background_;
    std::optional<BackgroundInput> backgroundOf_;
    // The traces' layer: the plot and the band, transparent where nothing
    // is drawn; its left edge is `tracesStart_` on the chart's clock.
    QPixmap traces_;
    ChartScale tracesScale_;
    double tracesStart_ = 0.0;
    double tracesPixelsPerSecond_ = 0.0;
    std::uint64_t tracesAppended_ = 0;
    std::uint64_t tracesReshaped_ = 0;
    bool tracesLive_ = false;  // drawn for a plot following the readings
    bool tracesValid_ = false;
    // The legend's figures as last painted.
    std::array<QString, 3> legendShown_;
    // The cursor, while the mouse is over the plot.
    std::optional<int> cursorX_;
    std::optional<int> dragFromX_;
    double dragFromEnd_ = 0.0;
    int wheelRest_ = 0;
};

}  // namespace tk

#endif
