/* Strip charts: a panel control (ctrlKind "stripchart") that draws measured
 * voltage, current and their product, the power, against time. The program
 * hands it points; the chart keeps a bounded history, offers the time
 * windows 10 s, 60 s, 10 min and 1 h (60 s at first), pause and resume, and
 * shows the regulation mode along its time axis. It redraws at most at the
 * display's pace however often points come.
 *
 * With DOVIRAZ_HIDE_CHART=1 in the environment the charts are hidden and
 * points cost nothing (for measuring what the chart costs). */
#ifndef DOVIRAZ_TOOLKIT_STRIP_CHART_H
#define DOVIRAZ_TOOLKIT_STRIP_CHART_H

#include "toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STRIP_MODE_UNKNOWN 0
#define STRIP_MODE_CV 1
#define STRIP_MODE_CC 2

/* One point: `seconds` on a monotonic clock of the program's choosing
 * (points must not go back in time; an earlier one, or a time that is not
 * finite, is refused with TK_ERR_BAD_VALUE), volts, amps and the mode in
 * force. A volts or amps that is NaN or infinite means no reading of that
 * quantity at that time: its trace has a gap there, never a line across. */
TK_API int PlotStripChartPoint(int panel, int control, double seconds, double volts, double amps, int mode);
/* Forgets every point. */
TK_API int ClearStripChart(int panel, int control);

#ifdef __cplusplus
}
#endif

#endif
