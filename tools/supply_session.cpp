#include "supply_session.h"

#include <cmath>

#include "exit_codes.h"

namespace korvel_tool {

namespace {

// As long as the driver waits for its own lock.
constexpr ViUInt32 kLockTimeoutMs = 7000;

// Far more than the supply's queue holds; a peer that never says "No error"
// must not keep the tool reading forever.
constexpr int kMaxErrorEntries = 64;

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

// The supply quotes its error texts ('-222, "Data out of range"'); a person
// reading the message wants the words.
std::string errorWords(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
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
    std::vector<ErrorEntry> entries;
    for (int i = 0; i < kMaxErrorEntries; ++i) {
        ViInt32 code = 0;
        ViChar text[257] = {};
        check(KORVEL_errorQuery(vi_, &code, text), "reading the error queue");
        if (code == 0) break;
        entries.push_back({code, errorWords(text)});
    }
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
    supply.check(viLock(vi_, VI_EXCLUSIVE_LOCK, kLockTimeoutMs, VI_NULL, VI_NULL), "locking the session");
}

LockedSteps::~LockedSteps() { viUnlock(vi_); }

}  // namespace korvel_tool
