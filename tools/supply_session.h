// One driver session for one run of the tool: opened without a reset (the
// supply keeps what it was doing), closed on every way out.
#ifndef KORVEL_TOOL_SUPPLY_SESSION_H
#define KORVEL_TOOL_SUPPLY_SESSION_H

#include <optional>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "korvel.h"

namespace korvel_tool {

struct ErrorEntry {
    int code = 0;
    std::string text;
};

class SupplySession {
public:
    // Throws Failure when the resource cannot be opened.
    SupplySession(const std::string& resource, std::optional<double> timeoutSeconds);
    ~SupplySession();
    SupplySession(const SupplySession&) = delete;
    SupplySession& operator=(const SupplySession&) = delete;

    ViSession vi() const { return vi_; }

    // Throws Failure for a negative status: a refused argument is a usage
    // error, anything else a link failure. `what` names the step.
    void check(ViStatus status, const std::string& what) const;

    // Reads the error queue until it is empty (the model's bounded read) and
    // returns what it held, oldest first.
    std::vector<ErrorEntry> drainErrors();
    // After a command: throws an instrument-error Failure naming every entry
    // the supply queued.
    void requireNoErrors();

private:
    ViSession vi_ = VI_NULL;
};

// Holds the session's exclusive lock for a scope, so that a command and the
// error-queue read that judges it reach the supply with no other session's
// line between them. The driver's own calls inside take the lock again
// (it is re-entrant for the session).
class LockedSteps {
public:
    explicit LockedSteps(const SupplySession& supply);
    ~LockedSteps();
    LockedSteps(const LockedSteps&) = delete;
    LockedSteps& operator=(const LockedSteps&) = delete;

private:
    ViSession vi_;
};

// The supply's error-queue entries as the tool reports them (exit 3).
Failure instrumentFailure(const std::vector<ErrorEntry>& entries);

// The readable description of a status (the I/O layer's or the driver's).
std::string describeStatus(ViSession vi, ViStatus status);

}  // namespace korvel_tool

#endif
