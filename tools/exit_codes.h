// What the tool's exit status tells a script, and the failure that carries it.
#ifndef KORVEL_TOOL_EXIT_CODES_H
#define KORVEL_TOOL_EXIT_CODES_H

#include <stdexcept>
#include <string>

namespace korvel_tool {

enum ExitCode : int {
    kSuccess = 0,
    // Something outside the supply and its link: a CSV file that cannot be
    // written, for instance.
    kOtherFailure = 1,
    // The command line was wrong or an argument was refused; nothing that
    // argument would have sent reached the supply.
    kUsage = 2,
    // The supply took the line and reported an error in its error queue.
    kInstrumentError = 3,
    // The supply could not be reached or stopped answering: not found,
    // timeout, connection lost, lock not obtained.
    kLinkFailure = 4,
    // Ctrl-C or SIGTERM ended an exchange in progress: 128 + the signal's
    // number, as a shell reports a program the signal stopped (130 for
    // Ctrl-C).
    kSignalBase = 128,
};

class Failure : public std::runtime_error {
public:
    Failure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

}  // namespace korvel_tool

#endif
