// `korvel monitor`: one reading (measured voltage, current, regulation
// mode) per interval until the count is reached or Ctrl-C, then a clean
// close of the session.
#ifndef KORVEL_TOOL_MONITOR_H
#define KORVEL_TOOL_MONITOR_H

#include <string>

#include "supply_session.h"

namespace korvel_tool {

struct MonitorOptions {
    double intervalSeconds = 1.0;
    long count = 0;       // 0: until interrupted
    std::string csvPath;  // empty: none; "-": CSV on standard output
};

// The longest interval taken: a year, far inside what the clock counts.
constexpr double kMaxIntervalSeconds = 31536000;

// Throws a usage Failure for options no run could keep (an interval that is
// not a number of seconds above 0 and at most a year); checked before the
// session opens, so that nothing is sent.
void checkMonitorOptions(const MonitorOptions& options);

// SIGINT and SIGTERM must already be blocked (blockStopSignals): between
// readings they end the loop (a normal end); during an exchange they end it
// through viTerminate and the run fails with 128 + the signal's number.
// A row that cannot be written fails the run (exit 1).
void runMonitor(SupplySession& supply, const MonitorOptions& options);

}  // namespace korvel_tool

#endif
