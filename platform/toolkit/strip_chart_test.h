// Test hooks of the strip chart: what it holds, and the operator's window
// choice and pause. Only tests include this header.
#ifndef DOVIRAZ_TOOLKIT_STRIP_CHART_TEST_H
#define DOVIRAZ_TOOLKIT_STRIP_CHART_TEST_H

#include "strip_chart.h"

#include <string>
#include <vector>

namespace tk_test {

struct StripPoint {
    double seconds, volts, amps;
    int mode;
};
// The points a strip chart keeps (empty if there is no such chart).
std::vector<StripPoint> stripChartPoints(int panel, int control);
// The operator picks window `index` (0: 10 s, 1: 60 s, 2: 10 min, 3: 1 h)
// and pauses or resumes. False if there is no such chart.
bool chooseStripChartWindow(int panel, int control, int index);
bool pauseStripChart(int panel, int control, bool paused);
double stripChartWindowSeconds(int panel, int control);
bool stripChartPaused(int panel, int control);
// The plan the chart holds.
std::vector<StripPlanPoint> stripChartPlan(int panel, int control);
// What the cursor's readout says with the mouse at `seconds` on the chart's
// clock ("-1.5 s  12.50 V  1.25 A  15.6 W  CV").
std::string stripChartReadoutAt(int panel, int control, double seconds);
// The mouse moves over the plot, `fraction` of the way across it; the
// readout shows under it. False if there is no such chart.
bool hoverStripChart(int panel, int control, double fraction);

}  // namespace tk_test

#endif
