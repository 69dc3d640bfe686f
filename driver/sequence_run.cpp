/*
 * Plays a profile on a thread of its own while other threads may stop it, wait for it or read its
 * outcome. run() waits for a step's planned start, sends its lines through sendGroup, calls the
 * callback, follows a ramp if there is one and brings settings_ up to date for the next step. The
 * run thread leaves through finish(), which settles the final state, may switch the output off and
 * wakes the waiters. mutex_ guards the stop request, the exchange flag, the outcome and the actual
 * times; the run thread does not hold it during an exchange, so stop() can get in.
 */
#include "sequence_run.h"

#include <algorithm>
#include <cstdio>

namespace korvel {

namespace {

// Ramp increments no closer together than this: the supply's settling
// and any reading of it are far slower, and a faster stream would only
// fill its input with lines.
constexpr auto kRampPace = std::chrono::milliseconds(10);

// A stop may end an exchange of the run just after it finished; the I/O
// layer then ends the next one that waits instead. The switch-off after a
// stop tries again past that one.
constexpr int kSwitchOffAttempts = 3;

constexpr ViUInt32 kLockTimeoutMs = 7000;

ViStatus sendLine(ViSession vi, const StepLine& line) {
    switch (line.kind) {
        case StepLine::kVolt: return KORVEL_GenerateDCVolt(vi, line.value);
        case StepLine::kCurr: return KORVEL_GenerateDCCurr(vi, line.value);
        case StepLine::kOutput: return KORVEL_OutState(vi, line.value != 0.0 ? VI_TRUE : VI_FALSE);
    }
    return VI_ERROR_SYSTEM_ERROR;
}

// '-222,"Data out of range"' gives 'Data out of range'.
std::string errorWords(const char* text) {
    std::string words = text;
    while (!words.empty() && (words.back() == '\r' || words.back() == '\n')) words.pop_back();
    // Line ends are removed first because one would hide the closing quote. The size test keeps a
    // single quote mark from counting as both ends.
    if (words.size() >= 2 && words.front() == '"' && words.back() == '"') words = words.substr(1, words.size() - 2);
    return words;
}

}  // namespace

// Members are initialized in the order the class declares them, so profile_ must stay ahead of
// offsets_ and total_: the parameter has been moved from by then. Three steps with a repeat of 2
// give a total of 6, and -1 marks a step that has no actual time yet.
SequenceRun::SequenceRun(ViSession vi, Profile profile, SupplySettings present, Options options)
    : vi_(vi),
      profile_(std::move(profile)),
      offsets_(profile_.offsets()),
      options_(options),
      total_(static_cast<std::int64_t>(profile_.steps.size()) * options.repeat),
      settings_(present),
      actual_(static_cast<std::size_t>(total_), -1) {
    outcome_.state = KORVEL_SEQUENCE_RUNNING;
    outcome_.stepTotal = static_cast<ViInt32>(total_);
    outcome_.endedAtStep = -1;
}

// Blocks until finish() is through, switch-off included. It must not run on the run's own thread,
// for instance from onStep, since a thread cannot join itself.
SequenceRun::~SequenceRun() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void SequenceRun::start() {
    // Set before the thread exists, so the run thread can read start_ without the mutex. A second
    // start() would assign over a joinable thread, which terminates the program.
    start_ = Clock::now();
    outcome_.startMonotonicNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start_.time_since_epoch()).count();
    thread_ = std::thread([this] { run(); });
}

void SequenceRun::stop() {
    std::lock_guard<std::mutex> guard(mutex_);
    // A repeated stop does nothing, so this object sends at most one terminate.
    if (done_ || stopRequested_) return;
    stopRequested_ = true;
    // Only an exchange of the run's own is ended: a terminate that found
    // nothing would wait for the next exchange on the session, whoever
    // makes it.
    if (inExchange_) viTerminate(vi_, VI_NULL, VI_NULL);
    changed_.notify_all();
}

bool SequenceRun::wait(std::chrono::milliseconds timeout, bool forever) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (forever) {
        changed_.wait(lock, [this] { return done_; });
        return true;
    }
    return changed_.wait_for(lock, timeout, [this] { return done_; });
}

KORVEL_SequenceOutcome SequenceRun::outcome() {
    std::lock_guard<std::mutex> guard(mutex_);
    return outcome_;
}

bool SequenceRun::stepTimes(std::int64_t index, std::int64_t& plannedNs, std::int64_t& actualNs) {
    if (index < 0 || index >= total_) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    // The parameter hides the method of the same name, hence the explicit this.
    plannedNs = this->plannedNs(index);
    actualNs = actual_[static_cast<std::size_t>(index)];
    return true;
}

// Worked out from the index, so a late step does not shift the ones after it. With steps of 1 s, 2
// s and 0.5 s, index 4 is the second step of the second pass: 3.5 s + 1 s = 4.5 s.
std::int64_t SequenceRun::plannedNs(std::int64_t index) const {
    const auto steps = static_cast<std::int64_t>(profile_.steps.size());
    return (index / steps) * profile_.passNs + offsets_[static_cast<std::size_t>(index % steps)];
}

std::int64_t SequenceRun::sinceStart(Clock::time_point t) const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t - start_).count();
}

// A deadline already past returns at once, so a late step goes out without further waiting; a stop
// requested earlier still gives true.
bool SequenceRun::stoppedBefore(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return stopRequested_; });
}

SequenceRun::Verdict SequenceRun::sendGroup(const std::vector<StepLine>& lines, std::int64_t* sentAt) {
    Verdict verdict;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The stop test and the flag share one hold of the mutex: a stop is either seen here or
        // finds inExchange_ set and terminates the exchange.
        if (stopRequested_) {
            verdict.status = VI_ERROR_ABORT;
            return verdict;
        }
        inExchange_ = true;
    }
    verdict.status = viLock(vi_, VI_EXCLUSIVE_LOCK, kLockTimeoutMs, VI_NULL, VI_NULL);
    // Taken once the lock call returns, so time spent waiting for another session's lock shows as
    // lateness of the step.
    if (sentAt != nullptr) *sentAt = sinceStart(Clock::now());
    if (verdict.status >= 0) {
        for (const StepLine& line : lines) {
            verdict.status = sendLine(vi_, line);
            if (verdict.status < 0) break;
        }
        // A step may have no lines, such as one that only holds its values; there is then nothing
        // for the error queue to judge.
        if (verdict.status >= 0 && !lines.empty()) {
            ViInt32 code = 0;
            ViChar text[512] = {};
            verdict.status = KORVEL_errorQuery(vi_, &code, text);
            if (verdict.status >= 0 && code != 0) {
                verdict.errorCode = code;
                verdict.errorText = errorWords(text);
            }
        }
        viUnlock(vi_);
    }
    std::lock_guard<std::mutex> guard(mutex_);
    inExchange_ = false;
    return verdict;
}

bool SequenceRun::runRamp(std::int64_t index, const ProfileStep& step, bool finishOnTarget, Verdict& verdict) {
    // Kept apart because settings_.volt is overwritten by each increment below.
    const double from = settings_.volt;
    const Clock::time_point begin = start_ + std::chrono::nanoseconds(plannedNs(index));
    const Clock::time_point end = begin + std::chrono::nanoseconds(step.durationNs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= end) break;
        // The value follows the clock, not a count of increments, so slow exchanges make the steps
        // coarser but the ramp no longer. From 2 V to 10 V over 4 s, 1 s in gives 0.25 and 4 V.
        const double along = std::clamp(std::chrono::duration<double>(now - begin).count() / step.seconds, 0.0, 1.0);
        settings_.volt = from + (step.volt - from) * along;
        verdict = sendGroup({{StepLine::kVolt, settings_.volt}}, nullptr);
        if (verdict.failed()) return false;
        if (stoppedBefore(std::min(end, now + kRampPace))) {
            verdict.status = VI_ERROR_ABORT;
            return false;
        }
    }
    settings_.volt = step.volt;
    if (!finishOnTarget) return true;
    // The increments go out before the end and so can fall short of the target; this line sets it
    // exactly.
    verdict = sendGroup({{StepLine::kVolt, step.volt}}, nullptr);
    return !verdict.failed();
}

void SequenceRun::run() {
    const auto steps = static_cast<std::int64_t>(profile_.steps.size());
    for (std::int64_t index = 0; index < total_; ++index) {
        const ProfileStep& step = profile_.steps[static_cast<std::size_t>(index % steps)];
        const std::int64_t planned = plannedNs(index);
        // A stop while waiting ends the run during the step before.
        if (stoppedBefore(start_ + std::chrono::nanoseconds(planned)))
            return finish(KORVEL_SEQUENCE_STOPPED, std::max<std::int64_t>(index - 1, 0), {});
        std::int64_t actual = 0;
        Verdict verdict = sendGroup(orderStepLines(step, settings_), &actual);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            actual_[static_cast<std::size_t>(index)] = actual;
            outcome_.stepsStarted = static_cast<ViInt32>(index + 1);
        }
        if (verdict.failed()) return finish(0, index, verdict);
        // Called on the run thread without the mutex, so the callback may call stop() or
        // outcome(). Waiting there for the run to end would never return, and time spent there
        // delays what follows.
        if (options_.onStep != nullptr) {
            const KORVEL_SequenceStepEvent event{static_cast<ViInt32>(index), static_cast<ViInt32>(index % steps),
                                                 static_cast<ViInt32>(index / steps), planned, actual};
            options_.onStep(&event, options_.userData);
        }
        if (step.ramp && step.voltGiven) {
            // The ramp ends on its value unless the next step sets one of
            // its own at that very moment.
            const bool last = index + 1 == total_;
            // The remainder wraps the last step of a pass to the first of the next one.
            const ProfileStep& next = profile_.steps[static_cast<std::size_t>((index + 1) % steps)];
            if (!runRamp(index, step, last || !next.voltGiven, verdict)) return finish(0, index, verdict);
        }
        // Must follow the ramp, which takes its starting voltage from settings_.
        applyStep(step, settings_);
    }
    // The last step lasts its duration too.
    if (stoppedBefore(start_ + std::chrono::nanoseconds(
                                   plannedNs(total_ - 1) +
                                   profile_.steps[static_cast<std::size_t>((total_ - 1) % steps)].durationNs)))
        return finish(KORVEL_SEQUENCE_STOPPED, total_ - 1, {});
    finish(KORVEL_SEQUENCE_COMPLETED, -1, {});
}

// State 0 asks for the state to be derived from the verdict; other states are taken as given.
void SequenceRun::finish(int state, std::int64_t atStep, const Verdict& verdict) {
    bool stopped = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopped = stopRequested_;
    }
    if (state == 0) {
        // A terminated exchange is a stop, whoever terminated it.
        if (stopped || KORVEL_StatusClass(verdict.status) == KORVEL_CLASS_ABORTED)
            state = KORVEL_SEQUENCE_STOPPED;
        else if (verdict.status < 0)
            state = KORVEL_SEQUENCE_LINK_LOST;
        else
            state = KORVEL_SEQUENCE_INSTRUMENT_ERROR;
    }
    ViStatus offStatus = VI_SUCCESS;
    bool outputOff = false;
    // A lost link gets no switch-off attempt, and a completed run leaves the output as the profile
    // set it.
    if ((state == KORVEL_SEQUENCE_STOPPED || state == KORVEL_SEQUENCE_INSTRUMENT_ERROR) && !options_.hold) {
        offStatus = switchOff();
        outputOff = offStatus >= 0;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    outcome_.state = state;
    outcome_.endedAtStep = static_cast<ViInt32>(atStep);
    outcome_.status = state == KORVEL_SEQUENCE_LINK_LOST ? verdict.status : VI_SUCCESS;
    outcome_.errorCode = verdict.errorCode;
    std::snprintf(outcome_.errorText, sizeof outcome_.errorText, "%s", verdict.errorText.c_str());
    outcome_.outputOff = outputOff ? VI_TRUE : VI_FALSE;
    outcome_.offStatus = offStatus;
    // Set under the same hold of the mutex as the outcome, so whoever sees done_ also sees the
    // final outcome.
    done_ = true;
    changed_.notify_all();
}

ViStatus SequenceRun::switchOff() {
    // Starting from the abort status lets the loop begin; any other result, good or bad, ends it.
    ViStatus status = VI_ERROR_ABORT;
    for (int attempt = 0; attempt < kSwitchOffAttempts && status == VI_ERROR_ABORT; ++attempt)
        status = KORVEL_OutState(vi_, VI_FALSE);
    return status;
}

}  // namespace korvel
