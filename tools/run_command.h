// `korvel run PROFILE.csv`: a voltage and current profile run on the supply
// through libkorvel's sequence engine, each step printed as it starts.
#ifndef KORVEL_TOOL_RUN_COMMAND_H
#define KORVEL_TOOL_RUN_COMMAND_H

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "supply_session.h"

namespace korvel_tool {

struct RunOptions {
    std::string profilePath;
    long repeat = 1;
    bool hold = false;
    std::string logPath;  // empty: none; "-": standard output
    bool json = false;
};

// The subcommand's arguments and options.
void addRunArguments(CLI::App& command, RunOptions& options);

// The profile and the log file, checked before the session opens: a refused
// profile (exit 2) names its line and column, and nothing is sent.
struct PreparedRun;
std::shared_ptr<PreparedRun> prepareRun(const RunOptions& options);

// SIGINT and SIGTERM must already be blocked (blockStopSignals): either one
// stops the run at once (exit 128 + the signal), after which the output is
// off unless the run holds. A lost link fails with exit 4 naming the step,
// an instrument error with exit 3 and the error queue's entry.
void runProfile(SupplySession& supply, PreparedRun& prepared);

}  // namespace korvel_tool

#endif
