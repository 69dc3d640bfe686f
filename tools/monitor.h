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

// SIGINT and SIGTERM must already be blocked (blockStopSignals) so that they
// end the loop between readings instead of the process mid-exchange.
void runMonitor(SupplySession& supply, const MonitorOptions& options);
void blockStopSignals();

}  // namespace korvel_tool

#endif
