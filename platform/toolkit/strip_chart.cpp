// The strip chart's C functions (points, clearing, the plan): the program's
// side of the chart; the widget is strip_chart_view.cpp.
#include "strip_chart.h"

#include "panel_model.h"
#include "program_thread.h"
#include "strip_chart_binding.h"
#include "strip_chart_plot.h"
#include "strip_chart_test.h"
#include "strip_chart_view.h"

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace tk;

namespace {

// The environment is read once, at the first call, so setting the variable later changes nothing.
// Only the exact text "1" hides the charts.
bool chartsHidden() {
    static const bool kHidden = [] {
        const char* value = std::getenv("DOVIRAZ_HIDE_CHART");
        return value && std::strcmp(value, "1") == 0;
    }();
    return kHidden;
}

// On the window's thread.
int onChart(int panel, int control, const std::function<int(StripChartView&)>& work) {
    // The checks run from the general to the particular, so the caller gets the first reason that
    // applies, and `work` runs only on a control known to be a strip chart.
    if (!rt().initialised) return TK_ERR_NO_RUNTIME;
    if (!findPanel(panel)) return TK_ERR_BAD_PANEL;
    Control* c = findControl(panel, control);
    if (!c) return TK_ERR_BAD_CONTROL;
    if (c->kind != Kind::StripChart) return TK_ERR_WRONG_KIND;
    StripChartView* view = stripChartView(c->widget);
    return view ? work(*view) : TK_ERR_BAD_CONTROL;
}

// Waits for the result, which is why callers may let their work capture locals by reference.
int withChart(int panel, int control, const std::function<int(StripChartView&)>& work) {
    return onWindow([&]() -> int { return onChart(panel, control, work); });
}

}  // namespace

namespace tk {

void bindStripChart(Control& c) {
    StripChartView* view = stripChartView(c.widget);
    if (chartsHidden()) c.widget->hide();
    (void)view;
}

}  // namespace tk

extern "C" int PlotStripChartPoint(int panel, int control, double seconds, double volts, double amps, int mode) {
    // Checked first because a NaN time would pass the order check below: every comparison with NaN
    // is false.
    if (!std::isfinite(seconds)) return TK_ERR_BAD_VALUE;
    // A value that is no finite number is a gap; kept as NaN, so that the
    // drawing and the thinning need to know only one kind of hole.
    if (!std::isfinite(volts)) volts = std::nan("");
    if (!std::isfinite(amps)) amps = std::nan("");
    if (mode < STRIP_MODE_UNKNOWN || mode > STRIP_MODE_CC) return TK_ERR_BAD_VALUE;
    // Returns before the panel and control are looked up, so with hidden charts a wrong handle is
    // not reported.
    if (chartsHidden()) return 0;
    // A point needs no answer beyond its checks: inside a batch of updates
    // it goes to the window with the readouts it came with.
    const ChartPoint point{seconds, volts, amps, mode};
    // Everything is captured by value, since a batched write can run after this function has
    // returned.
    return onWindowWrite([panel, control, point]() -> int {
        return onChart(panel, control, [&point](StripChartView& view) -> int {
            // Checked on the window's thread, next to the history it compares with. Equal times
            // are accepted: after a point at 10.0 another at 10.0 goes in, and 9.9 is refused.
            if (!view.history().empty() && point.seconds < view.history().back().seconds) return TK_ERR_BAD_VALUE;
            view.addPoint(point);
            return 0;
        });
    });
}

// With the history empty, PlotStripChartPoint has no last point to compare with, so the next point
// may start from an earlier time.
extern "C" int ClearStripChart(int panel, int control) {
    return withChart(panel, control, [](StripChartView& view) {
        view.clear();
        return 0;
    });
}

extern "C" int SetStripChartPlan(int panel, int control, const StripPlanPoint* points, int count) {
    // A null pointer is accepted with a count of 0; that is how ClearStripChartPlan asks for an
    // empty plan.
    if (count < 0 || count > kMaxPlanPoints || (count > 0 && !points)) return TK_ERR_BAD_VALUE;
    // Checked and copied on the program's side: the window's thread never
    // reads the caller's memory.
    std::vector<PlanPoint> plan;
    plan.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) plan.push_back({points[i].seconds, points[i].volts, points[i].amps});
    // Comes before the hidden-chart return, so a bad plan is refused whether or not the charts are
    // shown.
    if (!acceptPlan(plan)) return TK_ERR_BAD_VALUE;
    if (chartsHidden()) return 0;
    return withChart(panel, control, [&](StripChartView& view) -> int {
        // Moving from the local is possible because withChart has run this before
        // SetStripChartPlan returns.
        view.setPlan(std::move(plan));
        return 0;
    });
}

extern "C" int ClearStripChartPlan(int panel, int control) { return SetStripChartPlan(panel, control, nullptr, 0); }

namespace tk_test {

namespace {
// Looks up controls and widgets, so the functions below call it only inside onWindow. Null covers
// both a missing control and one of another kind.
StripChartView* chartOf(int panel, int control) {
    Control* c = findControl(panel, control);
    return c && c->kind == Kind::StripChart ? stripChartView(c->widget) : nullptr;
}
}  // namespace

// Filled on the window's thread and returned once onWindow is done. An empty result means either
// no points or no such chart.
std::vector<StripPoint> stripChartPoints(int panel, int control) {
    std::vector<StripPoint> out;
    onWindow([&] {
        if (StripChartView* view = chartOf(panel, control))
            for (const ChartPoint& p : view->history()) out.push_back({p.seconds, p.volts, p.amps, p.mode});
        return 0;
    });
    return out;
}

// True says that the chart was found; it does not tell whether the view accepted the index.
bool chooseStripChartWindow(int panel, int control, int index) {
    return onWindow([&] {
               StripChartView* view = chartOf(panel, control);
               if (view) view->setWindowIndex(index);
               return view ? 1 : 0;
           }) != 0;
}

bool pauseStripChart(int panel, int control, bool paused) {
    return onWindow([&] {
               StripChartView* view = chartOf(panel, control);
               if (view) view->setPaused(paused);
               return view ? 1 : 0;
           }) != 0;
}

std::vector<StripPlanPoint> stripChartPlan(int panel, int control) {
    std::vector<StripPlanPoint> out;
    onWindow([&] {
        if (StripChartView* view = chartOf(panel, control))
            for (const PlanPoint& p : view->plan()) out.push_back({p.seconds, p.volts, p.amps});
        return 0;
    });
    return out;
}

std::string stripChartReadoutAt(int panel, int control, double seconds) {
    std::string out;
    onWindow([&] {
        if (StripChartView* view = chartOf(panel, control))
            out = cursorReadout(view->history(), view->plan(), seconds, view->axis().live());
        return 0;
    });
    return out;
}

// Moves the mouse to a fraction of the plot's width, at mid height, by sending the plot a real
// mouse event. With the plot's left edge at 80 and a width of 400, a fraction of 0.5 lands on x =
// 280.
bool hoverStripChart(int panel, int control, double fraction) {
    return onWindow([&] {
               StripChartView* view = chartOf(panel, control);
               if (!view) return 0;
               QWidget* plot = view->plot();
               // Worked out from the plot's own size and font, so the fraction refers to the inner
               // plot rectangle and not to the axis labels around it.
               const QRect r = chartLayout(plot->size(), QFontMetrics(plot->font())).plot;
               const QPointF at(r.left() + fraction * r.width(), r.center().y());
               QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                                Qt::NoModifier);
               // sendEvent delivers before it returns, so the event can live on the stack and its
               // effect is there when the test goes on.
               QApplication::sendEvent(plot, &move);
               return 1;
           }) != 0;
}

// False also when there is no such chart; likewise stripChartWindowSeconds below gives 0.0.
bool stripChartPaused(int panel, int control) {
    bool paused = false;
    onWindow([&] {
        if (StripChartView* view = chartOf(panel, control)) paused = view->paused();
        return 0;
    });
    return paused;
}

double stripChartWindowSeconds(int panel, int control) {
    double seconds = 0.0;
    onWindow([&] {
        if (StripChartView* view = chartOf(panel, control)) seconds = view->windowSeconds();
        return 0;
    });
    return seconds;
}

}  // namespace tk_test
