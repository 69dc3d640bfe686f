/* Strip charts: a panel control (ctrlKind "stripchart") that draws measured
 * voltage, current and their product, the power, against time, and, ahead
 * of the readings, what the program plans the output to do. The program
 * hands it points; the chart keeps a bounded history (an hour), and the
 * operator picks a time span from 5 s to 1 h (60 s at first), zooms it with
 * the wheel or + and -, scrolls back by dragging, the sideways wheel or the
 * arrow keys, holds it still with Pause and goes back to the newest
 * readings with Live (or End). The mouse over the plot reads out the time
 * and the values there. The regulation mode runs along the time axis. It
 * redraws when points come, at most at the display's pace, and then only
 * what changed.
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
/* Forgets every point (the plan stays). */
TK_API int ClearStripChart(int panel, int control);

/* The plan: the voltage and current the program is about to set, drawn as
 * thin dash-dotted lines in the traces' colours ahead of the readings (the
 * time still ahead is tinted), so the operator sees what comes next and,
 * as the readings catch up, whether the output followed. While a plan
 * reaches past the newest reading, the live chart keeps about a quarter of
 * its span ahead of that reading in view.
 *
 * `seconds` is on the same clock as PlotStripChartPoint's. The plan runs
 * straight from each point to the next: a step is two points at one time,
 * a ramp two points apart. Times must never go back (else
 * TK_ERR_BAD_VALUE, and the chart keeps its plan); a volts or amps that is
 * NaN or infinite means no plan for that quantity there. At most 100000
 * points. A new plan replaces the old one; points already passed stay
 * drawn, under the readings, until the plan is cleared.
 *
 *     // 5 V for 2 s, then a 3 s ramp to 10 V, at 1 A throughout.
 *     const double t = ...;  // now, on the chart's clock
 *     const StripPlanPoint plan[] = {{t, 5.0, 1.0}, {t + 2.0, 5.0, 1.0}, {t + 5.0, 10.0, 1.0}};
 *     SetStripChartPlan(panel, chart, plan, 3);
 *     ...
 *     ClearStripChartPlan(panel, chart);  // the sequence ended or was stopped
 */
typedef struct {
    double seconds;
    double volts;
    double amps;
} StripPlanPoint;
TK_API int SetStripChartPlan(int panel, int control, const StripPlanPoint* points, int count);
/* Takes the plan away; the same as a plan of no points. */
TK_API int ClearStripChartPlan(int panel, int control);

#ifdef __cplusplus
}
#endif

#endif
