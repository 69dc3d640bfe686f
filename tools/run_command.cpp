/*
 * Runs a profile of timed steps on the supply and reports each step's planned and actual start.
 * prepareRun checks the options, loads the profile and opens the log, all without a session;
 * runProfile then starts the driver's sequence and follows it to its end. The driver hands each
 * step to StepQueue on the run's thread, and the main thread drains the queue and prints between
 * short waits. Only a completed run returns normally: a stop, a lost link or an instrument error
 * leaves as a Failure with its exit code.
 */
#include "run_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "exit_codes.h"
#include "interrupt_watch.h"

namespace korvel_tool {

namespace {

struct ProfileFree {
    void operator()(KORVEL_Profile* p) const { KORVEL_ProfileFree(p); }
};
struct RunFree {
    void operator()(KORVEL_SequenceRun* r) const { KORVEL_SequenceFree(r); }
};
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Steps as the run's thread reports them, printed by the main thread: a
// terminal or pipe that is slow to take the text must not hold up the
// schedule.
class StepQueue {
public:
    // Static, to fit the driver's C callback; `self` is the queue handed to KORVEL_SequenceStart.
    // The event is copied, so its pointer is not needed after the return.
    static void push(const KORVEL_SequenceStepEvent* event, void* self) {
        auto* queue = static_cast<StepQueue*>(self);
        std::lock_guard<std::mutex> guard(queue->mutex_);
        queue->events_.push_back(*event);
    }
    // Swapping holds the lock only for a moment, so push never waits for the printing of what was
    // taken.
    std::deque<KORVEL_SequenceStepEvent> take() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::deque<KORVEL_SequenceStepEvent> taken;
        taken.swap(events_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::deque<KORVEL_SequenceStepEvent> events_;
};

double seconds(ViInt64 ns) { return static_cast<double>(ns) / 1e9; }

// ferror catches a write that failed before the flush, which fflush alone need not report; errno
// is saved before building the message can change it.
void flushed(std::FILE* out, const std::string& name) {
    if (std::fflush(out) == 0 && std::ferror(out) == 0) return;
    const int error = errno;
    throw Failure(kOtherFailure, "run: cannot write " + name + ": " + std::strerror(error));
}

}  // namespace

struct PreparedRun {
    RunOptions options;
    std::unique_ptr<KORVEL_Profile, ProfileFree> profile;
    std::unique_ptr<std::FILE, FileClose> logFile;
    // Borrowed: stdout, or the file logFile owns; null when no log was asked for.
    std::FILE* log = nullptr;
    std::string logName;
};

void addRunArguments(CLI::App& command, RunOptions& options) {
    command.add_option("profile", options.profilePath, "the CSV file: duration, volt, curr, output, ramp columns")
        ->required();
    command.add_option("--repeat", options.repeat, "run the profile this many times")->capture_default_str();
    command.add_flag("--hold", options.hold, "when stopped, keep the settings and the output as they are");
    command.add_option("--log", options.logPath,
                       "write each step's planned and actual start to this CSV file ('-': standard output)");
}

// The refusals come before the fopen with "w", so a bad profile or repeat count never empties an
// existing log.
std::shared_ptr<PreparedRun> prepareRun(const RunOptions& options) {
    if (options.repeat < 1 || options.repeat > KORVEL_SEQUENCE_MAX_REPEAT)
        throw Failure(kUsage,
                      "run: --repeat must be a whole number from 1 to " + std::to_string(KORVEL_SEQUENCE_MAX_REPEAT));
    auto prepared = std::make_shared<PreparedRun>();
    prepared->options = options;
    KORVEL_Profile* profile = nullptr;
    KORVEL_ProfileRefusal refusal{};
    const ViStatus status = KORVEL_ProfileReadFile(options.profilePath.c_str(), &profile, &refusal);
    if (status < 0) throw Failure(kUsage, options.profilePath + ": " + refusal.text);
    prepared->profile.reset(profile);
    const long steps = KORVEL_ProfileStepCount(profile);
    // Limits the product, since each factor may be allowed on its own: 500 steps repeated 40 times
    // count as 20000.
    if (steps * options.repeat > KORVEL_SEQUENCE_MAX_RUN_STEPS)
        throw Failure(kUsage, "run: " + std::to_string(steps) + " steps repeated " + std::to_string(options.repeat) +
                                  " times is more than " + std::to_string(KORVEL_SEQUENCE_MAX_RUN_STEPS) + " steps");
    if (options.logPath == "-") {
        prepared->log = stdout;
        prepared->logName = "standard output";
    } else if (!options.logPath.empty()) {
        prepared->logFile.reset(std::fopen(options.logPath.c_str(), "w"));
        if (!prepared->logFile)
            throw Failure(kOtherFailure, "run: cannot write " + options.logPath + ": " + std::strerror(errno));
        prepared->log = prepared->logFile.get();
        prepared->logName = options.logPath;
    }
    if (prepared->log != nullptr) {
        // Writing the header now makes an unwritable log fail before any step runs.
        std::fputs("index,step,repetition,line,planned_s,actual_s,late_ms\n", prepared->log);
        flushed(prepared->log, prepared->logName);
    }
    return prepared;
}

void runProfile(SupplySession& supply, PreparedRun& prepared) {
    const RunOptions& o = prepared.options;
    // The live line needs a terminal whose output carries neither the log nor JSON; failing that,
    // plain rows are printed if JSON is off and the log is elsewhere.
    const bool live = isatty(STDOUT_FILENO) && prepared.log != stdout && !o.json;
    const bool rows = !live && prepared.log != stdout;
    // Declared before the run handle: locals are destroyed in reverse order, so the queue outlives
    // the run that pushes into it.
    StepQueue queue;
    KORVEL_SequenceRun* started = nullptr;
    KORVEL_ProfileRefusal refusal{};
    const ViStatus status =
        KORVEL_SequenceStart(supply.vi(), prepared.profile.get(), static_cast<ViInt32>(o.repeat),
                             o.hold ? VI_TRUE : VI_FALSE, StepQueue::push, &queue, &started, &refusal);
    if (status == KORVEL_ERROR_PROFILE_REFUSED) throw Failure(kUsage, o.profilePath + ": " + refusal.text);
    supply.check(status, "starting the run");
    std::unique_ptr<KORVEL_SequenceRun, RunFree> run(started);
    // After the run, so that it ends (and its thread is joined) before the
    // run is freed; a signal that came during the start is still pending
    // for it, the signals being blocked.
    InterruptWatch watch(supply.vi());
    watch.onStop([&run] { KORVEL_SequenceStop(run.get()); });

    const ViInt32 count = KORVEL_ProfileStepCount(prepared.profile.get());
    KORVEL_SequenceOutcome outcome{};
    auto print = [&](const KORVEL_SequenceStepEvent& e) {
        KORVEL_ProfileStep step{};
        KORVEL_ProfileStepAt(prepared.profile.get(), e.step, &step);
        // Positive when the step began late: planned 2.000 s and actual 2.0015 s give 1.5 ms.
        const double late = seconds(e.actualNs - e.plannedNs) * 1000.0;
        if (prepared.log != nullptr) {
            std::fprintf(prepared.log, "%d,%d,%d,%d,%.6f,%.6f,%.3f\n", e.index, e.step, e.repetition, step.line,
                         seconds(e.plannedNs), seconds(e.actualNs), late);
            flushed(prepared.log, prepared.logName);
        }
        if (o.json) {
            const nlohmann::json row = {{"index", e.index},
                                        {"step", e.step},
                                        {"repetition", e.repetition},
                                        {"line", step.line},
                                        {"planned", seconds(e.plannedNs)},
                                        {"actual", seconds(e.actualNs)}};
            // With the CSV log on standard output the JSON rows are held back, as the two would
            // mix.
            if (prepared.log != stdout) std::printf("%s\n", row.dump().c_str());
        } else if (live) {
            // Returns to the first column and clears the line, so each step overwrites the last.
            // Index and repetition are shown from 1, while the log and JSON keep them from 0.
            std::printf("\r\x1b[Kstep %d/%d (line %d, pass %d)  planned %.3f s  actual %.3f s  %+.1f ms", e.index + 1,
                        outcome.stepTotal, step.line, e.repetition + 1, seconds(e.plannedNs), seconds(e.actualNs),
                        late);
        } else if (rows) {
            std::printf("step %d/%d line %d pass %d planned %.6f actual %.6f late %.3f ms\n", e.index + 1,
                        outcome.stepTotal, step.line, e.repetition + 1, seconds(e.plannedNs), seconds(e.actualNs),
                        late);
        }
        flushed(stdout, "standard output");
    };
    // print shows outcome.stepTotal, so it is filled in here and does not depend on what a wait
    // that timed out stores.
    KORVEL_SequenceOutcomeQuery(run.get(), &outcome);
    try {
        // Printing waits on the run in short slices; the schedule itself
        // never waits on the printing.
        while (KORVEL_SequenceWait(run.get(), 50, &outcome) == VI_ERROR_TMO)
            for (const KORVEL_SequenceStepEvent& e : queue.take()) print(e);
        // Steps pushed after the last take and before the run's end are still printed.
        for (const KORVEL_SequenceStepEvent& e : queue.take()) print(e);
    } catch (const Failure&) {
        // The output that should show the run is gone: the run ends too.
        KORVEL_SequenceStop(run.get());
        // Without a time limit, so that the failure travels on only after the run has ended.
        KORVEL_SequenceWait(run.get(), VI_TMO_INFINITE, &outcome);
        throw;
    }
    if (live) std::printf("\n");

    auto where = [&] {
        KORVEL_ProfileStep step{};
        // endedAtStep counts through all repetitions: with 4 steps in the profile, 9 is step index
        // 1 of the third pass, reported as step 10.
        KORVEL_ProfileStepAt(prepared.profile.get(), outcome.endedAtStep % count, &step);
        return "step " + std::to_string(outcome.endedAtStep + 1) + " of " + std::to_string(outcome.stepTotal) +
               " (line " + std::to_string(step.line) + ")";
    };
    auto off = [&] {
        // Asked first: with --hold the settings are kept on purpose, so the outcome of a
        // switch-off is not reported.
        if (o.hold) return std::string("; the settings stay (--hold)");
        if (outcome.outputOff) return std::string("; the output is off");
        return "; the output could not be switched off: " + describeStatus(supply.vi(), outcome.offStatus);
    };
    switch (outcome.state) {
        case KORVEL_SEQUENCE_COMPLETED: return;
        case KORVEL_SEQUENCE_STOPPED:
            // The message goes out here and the Failure carries an empty text, leaving only the
            // exit code, 130 for SIGINT.
            if (const int signo = watch.signal()) {
                std::fprintf(stderr, "korvel: run stopped at %s%s\n", where().c_str(), off().c_str());
                throw Failure(static_cast<ExitCode>(kSignalBase + signo), "");
            }
            throw Failure(kOtherFailure, "run stopped at " + where() + off());
        case KORVEL_SEQUENCE_LINK_LOST:
            throw Failure(kLinkFailure,
                          "run: link lost at " + where() + ": " + describeStatus(supply.vi(), outcome.status));
        case KORVEL_SEQUENCE_INSTRUMENT_ERROR:
            throw Failure(kInstrumentError, "run: the supply reports at " + where() + ":\n  " +
                                                std::to_string(outcome.errorCode) + ", " + outcome.errorText + off());
        default: throw Failure(kOtherFailure, "run: ended in an unknown state");
    }
}

}  // namespace korvel_tool
