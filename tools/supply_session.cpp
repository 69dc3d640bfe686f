#include "supply_session.h"

#include <cmath>

#include "exit_codes.h"

namespace korvel_tool {

namespace {

// As long as the driver waits for its own lock.

// What a script learns from the exit status, by the model's class of the
// status: a timeout, a lost link, a lock not obtained or a reply that is no
// number all mean the supply could not be worked with.
ExitCode exitCodeOf(ViStatus status) {
    switch (KORVEL_StatusClass(status)) {
        case KORVEL_CLASS_ARGUMENT: return kUsage;
        case KORVEL_CLASS_INSTRUMENT: return kInstrumentError;
        default: return kLinkFailure;
    }
}

}  // namespace

std::string describeStatus(ViSession vi, ViStatus status) {
    ViChar text[256] = {};
    KORVEL_errorMessage(vi, status, text);
    return text;
}

SupplySession::SupplySession(const std::string& resource, std::optional<double> timeoutSeconds) {
    // No identity check and no reset: the tool is one step of someone's
    // sequence, and a reset would undo the steps before it.
    const ViStatus status = KORVEL_init(resource.c_str(), VI_FALSE, VI_FALSE, &vi_);
    if (status < 0) {
        vi_ = VI_NULL;
        throw Failure(exitCodeOf(status), "cannot open " + resource + ": " + describeStatus(VI_NULL, status));
    }
    if (timeoutSeconds) {
        // The caller keeps the value within what the attribute holds; were
        // it refused all the same, the run must not go on with another.
        const double ms = std::ceil(*timeoutSeconds * 1000.0);
        const ViStatus set = viSetAttribute(vi_, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(ms));
        if (set < 0) {
            KORVEL_close(vi_);
            vi_ = VI_NULL;
            throw Failure(kUsage, "the timeout cannot be set: " + describeStatus(VI_NULL, set));
        }
    }
}

SupplySession::~SupplySession() {
    if (vi_ != VI_NULL) KORVEL_close(vi_);
}

void SupplySession::check(ViStatus status, const std::string& what) const {
    if (status >= 0) return;
    throw Failure(exitCodeOf(status), what + ": " + describeStatus(vi_, status));
}

std::vector<ErrorEntry> SupplySession::drainErrors() {
    std::vector<KORVEL_ErrorEntry> read(KORVEL_MAX_QUEUE_ENTRIES);
    ViInt32 count = 0;
    check(KORVEL_ReadErrorQueue(vi_, read.data(), static_cast<ViInt32>(read.size()), &count),
          "reading the error queue");
    std::vector<ErrorEntry> entries;
    for (ViInt32 i = 0; i < count; ++i) entries.push_back({read[i].code, read[i].text});
    return entries;
}

Failure instrumentFailure(const std::vector<ErrorEntry>& entries) {
    std::string message = "the supply reports:";
    for (const ErrorEntry& e : entries) message += "\n  " + std::to_string(e.code) + ", " + e.text;
    return Failure(kInstrumentError, message);
}

void SupplySession::requireNoErrors() {
    const std::vector<ErrorEntry> entries = drainErrors();
    if (!entries.empty()) throw instrumentFailure(entries);
}

LockedSteps::LockedSteps(const SupplySession& supply) : vi_(supply.vi()) {
    supply.check(viLock(vi_, VI_EXCLUSIVE_LOCK, KORVEL_LOCK_TIMEOUT_MS, VI_NULL, VI_NULL), "locking the session");
}

LockedSteps::~LockedSteps() { viUnlock(vi_); }

}  // namespace korvel_tool
