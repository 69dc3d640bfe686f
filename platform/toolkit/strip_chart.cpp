// PlotStripChartPoint and ClearStripChart: the program's side of the strip
// chart; the drawing is strip_chart_view.cpp.
#include "strip_chart.h"

#include "panel_model.h"
#include "program_thread.h"
#include "strip_chart_binding.h"
#include "strip_chart_test.h"
#include "strip_chart_view.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace tk;

namespace {

bool chartsHidden() {
    static const bool kHidden = [] {
        const char* value = std::getenv("DOVIRAZ_HIDE_CHART");
        return value && std::strcmp(value, "1") == 0;
    }();
    return kHidden;
}

int withChart(int panel, int control, const std::function<int(StripChartView&)>& work) {
    return onWindow([&]() -> int {
        if (!rt().initialised) return TK_ERR_NO_RUNTIME;
        if (!findPanel(panel)) return TK_ERR_BAD_PANEL;
        Control* c = findControl(panel, control);
        if (!c) return TK_ERR_BAD_CONTROL;
        if (c->kind != Kind::StripChart) return TK_ERR_WRONG_KIND;
        StripChartView* view = stripChartView(c->widget);
        return view ? work(*view) : TK_ERR_BAD_CONTROL;
    });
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
    if (!std::isfinite(seconds)) return TK_ERR_BAD_VALUE;
    // A value that is no finite number is a gap; kept as NaN, so that the
    // drawing and the thinning need to know only one kind of hole.
    if (!std::isfinite(volts)) volts = std::nan("");
    if (!std::isfinite(amps)) amps = std::nan("");
    if (mode < STRIP_MODE_UNKNOWN || mode > STRIP_MODE_CC) return TK_ERR_BAD_VALUE;
    if (chartsHidden()) return 0;
    return withChart(panel, control, [&](StripChartView& view) -> int {
        if (!view.history().empty() && seconds < view.history().back().seconds) return TK_ERR_BAD_VALUE;
        view.addPoint({seconds, volts, amps, mode});
        return 0;
    });
}

extern "C" int ClearStripChart(int panel, int control) {
    return withChart(panel, control, [](StripChartView& view) {
        view.clear();
        return 0;
    });
}

namespace tk_test {

namespace {
StripChartView* chartOf(int panel, int control) {
    Control* c = findControl(panel, control);
    return c && c->kind == Kind::StripChart ? stripChartView(c->widget) : nullptr;
}
}  // namespace

std::vector<StripPoint> stripChartPoints(int panel, int control) {
    std::vector<StripPoint> out;
    onWindow([&] {
        if (StripChartView* view = chartOf(panel, control))
            for (const ChartPoint& p : view->history()) out.push_back({p.seconds, p.volts, p.amps, p.mode});
        return 0;
    });
    return out;
}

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

double stripChartWindowSeconds(int panel, int control) {
    double seconds = 0.0;
    onWindow([&] {
        if (StripChartView* view = chartOf(panel, control)) seconds = view->windowSeconds();
        return 0;
    });
    return seconds;
}

}  // namespace tk_test
