// One run of a profile on its own thread: steps scheduled on the monotonic
// clock from the run's start, stop from any thread, the outcome and every
// step's planned and actual start.
#ifndef KORVEL_SEQUENCE_RUN_H
#define KORVEL_SEQUENCE_RUN_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel.h"
#include "sequence_check.h"
#include "sequence_order.h"
#include "sequence_profile.h"

namespace korvel {

class SequenceRun {
public:
    struct Options {
        int repeat = 1;
        bool hold = false;
        KORVEL_SequenceStepCallback onStep = nullptr;
        void* userData = nullptr;
    };

    // `present` is what the supply had in force when the run was checked.
    SequenceRun(ViSession vi, Profile profile, SupplySettings present, Options options);
    // Stops the run if it still goes and waits for its thread.
    ~SequenceRun();
    SequenceRun(const SequenceRun&) = delete;
    SequenceRun& operator=(const SequenceRun&) = delete;

    void start();
    void stop();
    // False when the run still goes after the timeout.
    bool wait(std::chrono::milliseconds timeout, bool forever);
    KORVEL_SequenceOutcome outcome();
    bool stepTimes(std::int64_t index, std::int64_t& plannedNs, std::int64_t& actualNs);
    std::int64_t stepTotal() const { return total_; }

private:
    using Clock = std::chrono::steady_clock;

    struct Verdict {
        ViStatus status = VI_SUCCESS;
        int errorCode = 0;
        std::string errorText;
        bool failed() const { return status < 0 || errorCode != 0; }
    };

    void run();
    std::int64_t plannedNs(std::int64_t index) const;
    // Waits until `deadline`; true when a stop came first.
    bool stoppedBefore(Clock::time_point deadline);
    // The step's lines (or one ramp increment) and the error-queue read that
    // judges them, under the session's lock; `sentAt` is when the first went
    // out.
    Verdict sendGroup(const std::vector<StepLine>& lines, std::int64_t* sentAt);
    bool runRamp(std::int64_t index, const ProfileStep& step, bool finishOnTarget, Verdict& verdict);
    void finish(int state, std::int64_t atStep, const Verdict& verdict);
    ViStatus switchOff();
    std::int64_t sinceStart(Clock::time_point t) const;

    const ViSession vi_;
    const Profile profile_;
    const std::vector<std::int64_t> offsets_;
    const Options options_;
    const std::int64_t total_;
    SupplySettings settings_;  // the run thread's own
    Clock::time_point start_{};

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopRequested_ = false;
    bool inExchange_ = false;
    bool done_ = false;
    std::vector<std::int64_t> actual_;
    KORVEL_SequenceOutcome outcome_{};
    std::thread thread_;
};

}  // namespace korvel

#endif
