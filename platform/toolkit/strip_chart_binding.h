// The chart's drawing behind a strip-chart control of a panel file.
#ifndef DOVIRAZ_TOOLKIT_STRIP_CHART_BINDING_H
#define DOVIRAZ_TOOLKIT_STRIP_CHART_BINDING_H

#include "panel_model.h"

namespace tk {

// Puts the chart's drawing into a freshly loaded strip-chart control.
void bindStripChart(Control& control);

}  // namespace tk

#endif
