#include "supply_worker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "backoff.h"
#include "log.h"

namespace korvelmqtt {

namespace {

constexpr auto kFirstRetry = std::chrono::milliseconds(500);
// Commands beyond this many waiting are refused rather than run late.
constexpr size_t kMaxQueued = 16;
// No valid payload comes near this; a longer one is refused unread, so what
// the queue holds stays small whatever the broker delivers.
constexpr size_t kMaxPayloadBytes = 64;
// A command may wait one reading interval for its turn, and at least this.
constexpr double kMinCommandWaitSeconds = 1.0;
// Error-queue entries read per reading: enough to empty a burst, bounded so a
// supply that never says "no error" cannot hold the worker.
constexpr int kMaxErrorsPerReading = 8;
// Instrument error-queue entries a command's report carries.
constexpr int kMaxEntriesPerCommand = 8;
// Values a reading of one quantity gives at most (the soft limits give two).
constexpr int kMaxValuesPerReading = 4;

// A reading gives a word as its index into the quantity's words.
std::string wordAt(std::string_view words, long index) {
    for (; index > 0 && !words.empty(); --index) {
        const size_t comma = words.find(',');
        words = comma == std::string_view::npos ? std::string_view() : words.substr(comma + 1);
    }
    return std::string(words.substr(0, words.find(',')));
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

// The instrument's error text, without the line end it keeps.
std::string trimmed(const char* text) {
    std::string out(text);
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

SupplyWorker::SupplyWorker(SupplyConfig config, std::string nodeTopic, Publisher& out)
    : config_(std::move(config)), nodeTopic_(std::move(nodeTopic)), out_(out) {
    bounds_.limits = config_.limits;
}

SupplyWorker::~SupplyWorker() {
    requestStop();
    join();
}

void SupplyWorker::start() {
    thread_ = std::thread([this] { run(); });
}

void SupplyWorker::requestStop() {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
    // Ends the exchange the worker waits in, or the next one it starts.
    if (abortable_ != VI_NULL) viTerminate(abortable_, VI_NULL, VI_NULL);
    wake_.notify_all();
}

bool SupplyWorker::stopping() {
    std::lock_guard<std::mutex> guard(mutex_);
    return stop_;
}

void SupplyWorker::setAbortable(ViSession vi) {
    std::lock_guard<std::mutex> guard(mutex_);
    abortable_ = vi;
    if (vi != VI_NULL && stop_) viTerminate(vi, VI_NULL, VI_NULL);
}

void SupplyWorker::join() {
    if (thread_.joinable()) thread_.join();
}

// ---- Homie attributes ----

std::string SupplyWorker::topic(const PropertySpec& p) const { return nodeTopic_ + "/" + p.id; }

namespace {
// A read-only supply shows its state only: the actions are left out.
bool shown(const PropertySpec& p, bool readOnly) { return !(readOnly && p.settable && !p.retained); }
}  // namespace

void SupplyWorker::announce() {
    std::string ids;
    for (const PropertySpec& p : propertyTable()) {
        if (!shown(p, config_.readOnly)) continue;
        if (!ids.empty()) ids += ',';
        ids += p.id;
        const std::string t = topic(p);
        out_.retain(t + "/$name", p.name);
        out_.retain(t + "/$datatype", datatypeName(p.datatype));
        if (*p.unit) out_.retain(t + "/$unit", p.unit);
        const std::string format = formatOf(p, bounds_);
        if (!format.empty()) out_.retain(t + "/$format", format);
        out_.retain(t + "/$settable", p.settable && !config_.readOnly ? "true" : "false");
        out_.retain(t + "/$retained", p.retained ? "true" : "false");
    }
    out_.retain(nodeTopic_ + "/$name", config_.name);
    out_.retain(nodeTopic_ + "/$type", "QRV DC power supply");
    out_.retain(nodeTopic_ + "/$properties", ids);
}

void SupplyWorker::publishFormats() {
    for (const PropertySpec& p : propertyTable()) {
        if (!shown(p, config_.readOnly)) continue;
        const std::string format = formatOf(p, bounds_);
        if (!format.empty()) out_.retain(topic(p) + "/$format", format);
    }
}

void SupplyWorker::publish(Property p, const std::string& payload) { out_.retain(topic(spec(p)), payload); }

void SupplyWorker::publishError(const std::string& text) {
    out_.retain(topic(spec(Property::Error)), text, true);
    logLine(config_.id + ": " + text);
}

void SupplyWorker::reportError(const std::string& text, bool once) {
    if (once && text == lastReport_) return;
    lastReport_ = text;
    publishError(text);
}

// Called from the broker's thread as well as the worker's.
void SupplyWorker::refuse(const std::string& property, std::string_view payload, const std::string& reason) {
    publishError(printable(property) + "=" + printable(payload) + " refused: " + reason);
}

void SupplyWorker::setLink(LinkState state) {
    if (link_ == state) return;
    link_ = state;
    publish(Property::Link, linkWord(state));
    logLine(config_.id + ": link " + linkWord(state));
}

std::string SupplyWorker::statusText(ViStatus status) const {
    ViChar text[256] = {};
    KORVEL_errorMessage(vi_, status, text);
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(status));
    return std::string(text) + " (" + code + ")";
}

// ---- Commands from the broker ----

void SupplyWorker::submit(const std::string& propertyId, std::string_view payload, bool retainedFlag) {
    if (payload.size() > kMaxPayloadBytes) {
        return refuse(propertyId, payload,
                      "a payload of " + std::to_string(payload.size()) + " bytes is over the limit of " +
                          std::to_string(kMaxPayloadBytes));
    }
    // A retained /set would run again on every reconnect, long after it was meant.
    if (retainedFlag) return refuse(propertyId, payload, "a retained command is not run");
    if (config_.readOnly) return refuse(propertyId, payload, "the supply is read-only here");
    bool stopped = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopped = stop_;
        if (!stopped && queue_.size() < kMaxQueued) {
            queue_.push_back({propertyId, std::string(payload), Clock::now()});
            wake_.notify_all();
            return;
        }
    }
    refuse(propertyId, payload, stopped ? "the bridge is stopping" : "too many commands waiting");
}

void SupplyWorker::refuseQueued(const std::string& reason) {
    std::deque<Pending> left;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        left.swap(queue_);
    }
    for (const Pending& p : left) refuse(p.property, p.payload, reason);
}

std::optional<SupplyWorker::Pending> SupplyWorker::waitForWork(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_until(lock, until, [this] { return stop_ || !queue_.empty(); });
    if (stop_ || queue_.empty()) return std::nullopt;
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    return next;
}

void SupplyWorker::runCommand(const Pending& pending) {
    const PropertySpec* property = findProperty(pending.property);
    if (!property) return refuse(pending.property, pending.payload, "unknown property");
    // Never queued for later: a command that arrives while the supply is away
    // would otherwise run whenever it comes back, when nobody expects it.
    if (vi_ == VI_NULL) return refuse(pending.property, pending.payload, "the supply is not connected");
    // One that waited longer than a reading interval (behind a slow supply or
    // other commands) is refused: run late, it would act when nobody expects it.
    // The allowance is never under a second, or a supply whose reading takes
    // longer than a short interval would refuse every command.
    const double allowance = std::max(config_.intervalSeconds, kMinCommandWaitSeconds);
    const double waited = std::chrono::duration<double>(Clock::now() - pending.arrived).count();
    if (waited > allowance) {
        return refuse(pending.property, pending.payload,
                      "waited " + secondsText(waited) + ", over the " + secondsText(allowance) +
                          " a command may wait; not run late");
    }
    const Verdict verdict = validate(*property, pending.payload, bounds_);
    if (!verdict.accepted) return refuse(pending.property, pending.payload, verdict.reason);

    const std::string what = std::string(property->id) + "=" + verdict.command.payload;
    // The setting and the error-queue read that judges it go in one held
    // lock (the model's checked setting); the other soft limit, for one
    // limit alone, is read under it too.
    KORVEL_ErrorEntry entries[kMaxEntriesPerCommand];
    ViInt32 entryCount = 0;
    const ViConstString value = verdict.command.value.c_str();
    const ViStatus status = KORVEL_SetQuantity(vi_, property->quantity->name, verdict.command.hasValue ? 1 : 0, &value,
                                               0, entries, kMaxEntriesPerCommand, &entryCount);
    const ViInt32 statusClass = KORVEL_StatusClass(status);
    if (statusClass == KORVEL_CLASS_ABORTED) return reportError(what + " not completed: the bridge is stopping");
    if (statusClass == KORVEL_CLASS_INSTRUMENT) {
        setLink(LinkState::Ready);
        for (ViInt32 i = 0; i < entryCount && i < kMaxEntriesPerCommand; ++i) reportEntry(what, entries[i]);
        return;
    }
    if (!exchanged(status)) {
        // A command that went through just before a stop needs no report.
        if (status < 0) reportError(what + " failed: " + statusText(status));
    }
}

// ---- The supply's link ----

bool SupplyWorker::exchanged(ViStatus status) {
    // A stop ends the cycle between exchanges; an exchange it ended says
    // nothing about the link.
    const ViInt32 statusClass = KORVEL_StatusClass(status);
    if (statusClass == KORVEL_CLASS_ABORTED || stopping()) return false;
    if (statusClass == KORVEL_CLASS_SUCCESS) {
        setLink(LinkState::Ready);
        return true;
    }
    if (statusClass == KORVEL_CLASS_TIMEOUT) {
        setLink(LinkState::NotResponding);
    } else if (statusClass == KORVEL_CLASS_LINK_LOST) {
        closeSession();
        setLink(LinkState::Lost);
    }
    return false;
}

bool SupplyWorker::open() {
    ViSession vi = VI_NULL;
    // Never reset: the bridge reconnecting must not change what the supply is
    // doing. The identity is asked below, once the configured timeout holds
    // and a stop can end the exchange.
    ViStatus status = KORVEL_init(config_.resource.c_str(), VI_FALSE, VI_FALSE, &vi);
    std::string failure;
    if (status < 0) {
        failure = "cannot open " + config_.resource + ": " + statusText(status);
    } else {
        if (config_.timeoutSeconds) {
            viSetAttribute(vi, VI_ATTR_TMO_VALUE,
                           static_cast<ViAttrState>(std::lround(*config_.timeoutSeconds * 1000)));
        }
        setAbortable(vi);
        ViChar identity[512] = {};
        KORVEL_SupplyFigures figures{};
        status = KORVEL_idQuery(vi, identity);
        if (status >= 0 && !KORVEL_IsSupplyIdentity(identity)) status = VI_ERROR_FAIL_ID_QUERY;
        if (status >= 0) status = KORVEL_ReadSupplyFigures(vi, &figures);
        if (status < 0 || !(std::isfinite(figures.ratedVolt) && figures.ratedVolt > 0) ||
            !(std::isfinite(figures.ratedCurr) && figures.ratedCurr > 0)) {
            failure = status == VI_ERROR_FAIL_ID_QUERY ? config_.resource + " is not a QRV supply"
                                                       : "cannot read the ratings of " + config_.resource;
            setAbortable(VI_NULL);
            KORVEL_close(vi);
        } else {
            bounds_.figures = figures;
            bounds_.known = true;
            vi_ = vi;
        }
    }
    if (!failure.empty()) {
        if (failure != lastOpenFailure_) logLine(config_.id + ": " + failure);
        lastOpenFailure_ = failure;
        return false;
    }
    lastOpenFailure_.clear();
    logLine(config_.id + ": connected to " + config_.resource);
    publishFormats();
    return true;
}

void SupplyWorker::closeSession() {
    if (vi_ == VI_NULL) return;
    setAbortable(VI_NULL);
    KORVEL_close(vi_);
    vi_ = VI_NULL;
}

// ---- Readings ----

void SupplyWorker::readCycle() {
    // A command run in the middle of a reading may have changed what the
    // first half of it read: read again, so its effect shows now.
    do {
        commandRanInReading_ = false;
        readOnce();
    } while (commandRanInReading_ && vi_ != VI_NULL && !stopping());
}

bool SupplyWorker::yieldToCommands() {
    for (;;) {
        std::optional<Pending> next;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (stop_) return false;
            if (queue_.empty()) break;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        runCommand(*next);
        commandRanInReading_ = true;
    }
    return vi_ != VI_NULL;
}

void SupplyWorker::readOnce() {
    const char* last = nullptr;  // the quantity the values below are of
    ViReal64 values[kMaxValuesPerReading] = {};
    ViInt32 count = 0;
    for (const PropertySpec& p : propertyTable()) {
        if (!p.reads) continue;
        if (!last || std::strcmp(last, p.reads) != 0) {
            count = 0;
            if (!step([&] {
                    return KORVEL_GetQuantity(vi_, p.reads, nullptr, 0, values, kMaxValuesPerReading, &count);
                })) {
                return;
            }
            last = p.reads;
            if (p.property == Property::VoltLimit && count >= 2) followSoftLimits(values[0], values[1]);
        }
        if (p.valueIndex >= count) {
            reportError(std::string(p.id) + ": the supply's reply holds no value for it", true);
            continue;
        }
        publishValue(p, values[p.valueIndex]);
    }
    drainErrorQueue();
}

void SupplyWorker::publishValue(const PropertySpec& p, double value) {
    // A reply that is no number must not become "nan" on a float property.
    if (!std::isfinite(value)) {
        reportError(std::string(p.id) + ": the supply's reply is not a finite number", true);
        return;
    }
    switch (p.datatype) {
        case Datatype::Float: return publish(p.property, numberText(value));
        case Datatype::Integer: return publish(p.property, std::to_string(std::llround(value)));
        case Datatype::Boolean: return publish(p.property, value != 0 ? "true" : "false");
        case Datatype::Enum: return publish(p.property, wordAt(p.words, std::lround(value)));
        case Datatype::String: return;
    }
}

// The soft limits bound the voltage and current settings: as the supply's
// change, the ranges the bridge checks and shows follow.
void SupplyWorker::followSoftLimits(double volt, double curr) {
    if (!std::isfinite(volt) || !std::isfinite(curr)) return;
    if (volt == bounds_.figures.voltLimit && curr == bounds_.figures.currLimit) return;
    bounds_.figures.voltLimit = volt;
    bounds_.figures.currLimit = curr;
    publishFormats();
}

void SupplyWorker::drainErrorQueue(const std::string& context) {
    if (vi_ == VI_NULL) return;
    // The model's read stops at what the worker takes per reading; the rest
    // stays queued in the supply for the next one.
    KORVEL_ErrorEntry entries[kMaxErrorsPerReading];
    ViInt32 count = 0;
    const ViStatus status = KORVEL_ReadErrorQueue(vi_, entries, kMaxErrorsPerReading, &count);
    for (ViInt32 i = 0; i < count; ++i) reportEntry(context, entries[i]);
    exchanged(status);
}

void SupplyWorker::reportEntry(const std::string& context, const KORVEL_ErrorEntry& entry) {
    reportError((context.empty() ? "" : context + ": ") + "instrument error " + std::to_string(entry.code) + ", " +
                printable(trimmed(entry.text)));
}

void SupplyWorker::run() {
    Backoff backoff(kFirstRetry, std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(config_.retryMaxSeconds)));
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(config_.intervalSeconds));
    Clock::time_point nextReading = Clock::now();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (stop_) break;
        }
        if (vi_ == VI_NULL) {
            if (!open()) {
                setLink(LinkState::Lost);
                const Clock::time_point retryAt = Clock::now() + backoff.next();
                while (auto pending = waitForWork(retryAt)) runCommand(*pending);  // refused: not connected
                continue;
            }
            backoff.reset();
            nextReading = Clock::now();
        }
        if (stopping()) break;
        if (auto pending = waitForWork(nextReading)) {
            runCommand(*pending);
            // Show the command's effect now, not a reading interval later.
            std::unique_lock<std::mutex> lock(mutex_);
            if (queue_.empty() && !stop_ && vi_ != VI_NULL) {
                lock.unlock();
                readCycle();
            }
            continue;
        }
        if (Clock::now() < nextReading) continue;  // woken to stop
        readCycle();
        nextReading += interval;
        // A supply slower than its interval is read as often as it can be,
        // without a burst of catching up.
        if (nextReading < Clock::now()) nextReading = Clock::now() + interval;
    }
    closeSession();
    refuseQueued("the bridge is stopping");
}

}  // namespace korvelmqtt
