// Where each reading goes besides its box: the main panel's strip chart and,
// while one runs, the readings log. Each quantity goes to the chart at the
// time it was read, with the other's latest value held beside it.
#ifndef DOVIRAZ_READING_FEED_H
#define DOVIRAZ_READING_FEED_H

enum class Reading {
    Voltage,
    Current
};

// A measured value the supply reported (or, in demonstration mode, the
// echoed setting).
void noteReading(Reading quantity, double value);
// A read of that quantity that failed or gave no number: a log row without
// a value, and a gap in its trace on the chart.
void noteFailedReading(Reading quantity);
// The supply stopped answering: a gap in both traces, so that no line is
// drawn across the time without readings.
void noteReadingGap();
// Both at once (demonstration mode): two log rows, one chart point.
void noteReadings(double volts, double amps);
// The regulation mode the supply reported; a change shows on the chart at
// the time it was read, not with the next voltage or current.
void noteMode(bool constantCurrent);

// The strip chart's clock, in seconds (monotonic): plan points given to
// SetStripChartPlan in it line up with the readings.
double chartClockSeconds();

// A sequence's step `step` (from 1) started: a "step" row in the readings
// log, when it runs, between the readings around it.
void logSequenceStep(int step);

// Whether the readings log is running.
bool readingsLogActive();

#endif
