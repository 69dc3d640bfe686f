#include "program_thread.h"

#include "event_delivery.h"
#include "panel_model.h"
#include "wait_indicator.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tk {

namespace {

// A job is waited for (its work is the caller's, on the caller's stack) or
// handed over and left (it owns its work and is deleted once done).
struct Job {
    const std::function<int()>* work = nullptr;
    std::function<int()> owned;
    int result = 0;
    bool done = false;
    bool waited = true;
};

// Writes the program's thread collects between beginUpdates and endUpdates;
// only that thread ever touches its own.
struct Updates {
    int depth = 0;
    std::vector<std::function<int()>> writes;
};

thread_local Updates updates;

// Carries out collected writes in order. The calls that made them returned
// long ago: a failure can only be told.
void runWrites(const std::vector<std::function<int()>>& writes) {
    for (const std::function<int()>& write : writes)
        if (const int result = write(); result < 0)
            warn("a control update the program made in a batch failed: error " + std::to_string(result));
}

struct Frame {
    bool quit = false;
    int code = 0;
};

// Both queues and the program's state share one mutex: the window decides
// whether a tick finds the program idle, and that must not race with the
// program taking its next event.
struct Handover {
    std::mutex mutex;
    std::condition_variable toWindow;   // a job is waiting, or the program changed state
    std::condition_variable toProgram;  // an event is waiting, a job is done, a loop must end
    std::deque<Job*> jobs;
    std::deque<ProgramEvent> events;
    std::vector<Frame> frames;
    std::thread program;
    std::thread::id windowId;
    std::atomic<bool> threaded{false};
    bool idle = false;
    bool finished = false;
    bool stopping = false;
    bool qtLoop = false;
    bool inJob = false;
    int exitCode = 0;
    unsigned long generation = 0;  // counts the program's changes of state
    unsigned long handOvers = 0;   // jobs handed to the window, waited for or not
};

Handover& h() {
    static Handover handover;
    return handover;
}

void wakeQtLoop() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            drainWindowJobs();
            if (programFinished()) endWindowLoop();
        },
        Qt::QueuedConnection);
}

// Idle once the window has also carried out all it was handed.
bool idleLocked() { return h().idle && h().events.empty() && h().jobs.empty() && !h().inJob && !h().finished; }

void wakeWindow() {
    ++h().generation;
    h().toWindow.notify_all();
}

void runJobs(std::unique_lock<std::mutex>& lock) {
    Handover& s = h();
    while (!s.jobs.empty()) {
        Job* job = s.jobs.front();
        s.jobs.pop_front();
        s.inJob = true;
        lock.unlock();
        if (!job->waited) {
            // Nobody waits for it, so the program is not back in the toolkit.
            job->owned();
            delete job;
            lock.lock();
            s.inJob = false;
            continue;
        }
        const int result = (*job->work)();
        lock.lock();
        s.inJob = false;
        job->result = result;
        job->done = true;
        lock.unlock();
        // Woken with the lock free, the program need not wait for it.
        s.toProgram.notify_all();
        programLeftToolkit();
        lock.lock();
    }
}

void deliver(const ProgramEvent& event) {
    if (event.task) {
        event.task();
        return;
    }
    CtrlCallbackPtr callback = event.begun;
    if (!callback)
        onWindow([&] {
            callback = beginDelivery(event);
            return 0;
        });
    if (!callback) return;
    callback(event.panel, event.control, event.event, nullptr, 0, 0);
    // A batch of updates the callback left open ends with it.
    updates.depth = 0;
    // Nothing the program does next needs the delivery's end done first
    // except the window's next job, which comes after it: not waited for.
    ProgramEvent ended;
    ended.event = event.event;
    ended.panel = event.panel;
    ended.control = event.control;
    postToWindow([ended = std::move(ended)] {
        endDelivery(ended);
        return 0;
    });
}

}  // namespace

bool programThreadRunning() { return h().threaded.load(std::memory_order_acquire); }

namespace {

bool onWindowThread() {
    Handover& s = h();
    return !s.threaded.load(std::memory_order_acquire) || std::this_thread::get_id() == s.windowId;
}

// With the lock held; `lock` is released to wake the window, so that the
// window, woken, does not at once wait for the lock the program still holds
// (a hand-over then costs one more switch of threads each way). Qt's loop
// is woken only for a first job: while jobs wait, a wake-up is on its way or
// a drain is running that takes them all.
void pushJob(Job* job, std::unique_lock<std::mutex>& lock) {
    Handover& s = h();
    const bool drainComing = !s.jobs.empty();
    s.jobs.push_back(job);
    ++s.handOvers;
    ++s.generation;
    const bool wakeQt = s.qtLoop && !drainComing;
    lock.unlock();
    s.toWindow.notify_all();
    if (wakeQt) wakeQtLoop();
}

int handOverAndWait(const std::function<int()>& work) {
    Handover& s = h();
    Job job;
    job.work = &work;
    std::unique_lock lock(s.mutex);
    pushJob(&job, lock);
    lock.lock();
    s.toProgram.wait(lock, [&] { return job.done; });
    return job.result;
}

// What this thread collected so far, taken out to be carried out.
std::function<int()> takeWrites() {
    if (updates.writes.empty()) return nullptr;
    return [writes = std::exchange(updates.writes, {})] {
        runWrites(writes);
        return 0;
    };
}

}  // namespace

int onWindow(const std::function<int()>& work) {
    if (onWindowThread()) return work();
    // Writes collected before this call go first, in the same hand-over, so
    // that whatever it reads reflects them.
    if (std::function<int()> writes = takeWrites())
        return handOverAndWait([&] {
            writes();
            return work();
        });
    return handOverAndWait(work);
}

int onWindowWrite(std::function<int()> work) {
    if (onWindowThread()) return work();
    if (updates.depth == 0) return handOverAndWait(work);
    updates.writes.push_back(std::move(work));
    return 0;
}

void postToWindow(std::function<int()> work) {
    if (onWindowThread()) {
        work();
        return;
    }
    auto* job = new Job;
    job->waited = false;
    if (std::function<int()> writes = takeWrites())
        job->owned = [writes = std::move(writes), work = std::move(work)] {
            writes();
            return work();
        };
    else
        job->owned = std::move(work);
    std::unique_lock lock(h().mutex);
    pushJob(job, lock);
}

namespace {

// Ticks whose delivery the window began that the program will never take
// (it stops, or has ended): they end as if they had run, so that no timer
// stays marked as ticking.
void endUntakenTicks() {
    std::vector<ProgramEvent> untaken;
    {
        Handover& s = h();
        std::lock_guard lock(s.mutex);
        for (auto it = s.events.begin(); it != s.events.end();) {
            if (!it->begun) {
                ++it;
                continue;
            }
            untaken.push_back(std::move(*it));
            it = s.events.erase(it);
        }
    }
    for (ProgramEvent& event : untaken)
        postToWindow([event = std::move(event)] {
            endDelivery(event);
            return 0;
        });
}

}  // namespace

void beginUpdates() { ++updates.depth; }

void endUpdates() {
    if (updates.depth > 0) --updates.depth;
    if (updates.depth == 0 && !updates.writes.empty()) postToWindow([] { return 0; });
}

bool postToProgram(ProgramEvent event, bool onlyIfIdle) {
    Handover& s = h();
    std::unique_lock lock(s.mutex);
    if (s.finished) return false;
    if (onlyIfIdle && !idleLocked()) return false;
    // The idle program cannot change anything before it takes the tick, so
    // its delivery may begin here, as the program would begin it.
    if (event.event == EVENT_TIMER_TICK && onlyIfIdle && !event.task) {
        event.begun = beginDelivery(event);
        if (!event.begun) return false;
    }
    s.events.push_back(std::move(event));
    // Woken after the lock is free, the program need not wait for it.
    lock.unlock();
    s.toProgram.notify_all();
    return true;
}

void startProgram(std::function<int()> main) {
    joinProgram();
    Handover& s = h();
    {
        std::lock_guard lock(s.mutex);
        s.windowId = std::this_thread::get_id();
        s.events.clear();
        s.frames.clear();
        s.idle = false;
        s.finished = false;
        s.stopping = false;
        s.exitCode = 0;
    }
    s.threaded.store(true, std::memory_order_release);
    s.program = std::thread([main = std::move(main)] {
        const int code = main();
        endUntakenTicks();
        Handover& s = h();
        std::lock_guard lock(s.mutex);
        s.finished = true;
        s.idle = false;
        s.exitCode = code;
        wakeWindow();
        if (s.qtLoop) wakeQtLoop();
    });
}

void serveWindow(const std::function<bool()>& until) {
    Handover& s = h();
    std::unique_lock lock(s.mutex);
    for (;;) {
        runJobs(lock);
        const unsigned long seen = s.generation;
        lock.unlock();
        const bool done = until();
        lock.lock();
        if (done) return;
        // Every change of the program's state wakes us at once; the bound
        // only matters for conditions outside the hand-over (a peer's log).
        s.toWindow.wait_for(lock, std::chrono::milliseconds(20),
                            [&] { return s.generation != seen || !s.jobs.empty(); });
    }
}

void drainWindowJobs() {
    std::unique_lock lock(h().mutex);
    runJobs(lock);
}

bool programInToolkit() {
    std::lock_guard lock(h().mutex);
    return h().inJob || !h().jobs.empty();
}

void setWindowServesQtLoop(bool on) {
    Handover& s = h();
    std::unique_lock lock(s.mutex);
    s.qtLoop = on;
    // Jobs handed over before the switch were announced only to the serving
    // loop; serve them now.
    if (on) runJobs(lock);
}

bool programIdle() {
    std::lock_guard lock(h().mutex);
    return idleLocked();
}

unsigned long handOverCount() {
    std::lock_guard lock(h().mutex);
    return h().handOvers;
}

bool programFinished() {
    std::lock_guard lock(h().mutex);
    return h().finished;
}

int programExitCode() {
    std::lock_guard lock(h().mutex);
    return h().exitCode;
}

void stopProgram() {
    Handover& s = h();
    if (!s.threaded.load()) return;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        s.toProgram.notify_all();
    }
    serveWindow([] { return programFinished(); });
    joinProgram();
}

void joinProgram() {
    Handover& s = h();
    if (!s.program.joinable()) return;
    serveWindow([] { return programFinished(); });
    s.program.join();
    s.threaded.store(false, std::memory_order_release);
}

int runProgramLoop() {
    Handover& s = h();
    std::unique_lock lock(s.mutex);
    s.frames.push_back({});
    int code = -1;
    for (;;) {
        if (s.stopping) break;
        if (s.frames.back().quit) {
            code = s.frames.back().code;
            break;
        }
        if (s.events.empty()) {
            s.idle = true;
            wakeWindow();
            s.toProgram.wait(lock);
            s.idle = false;
            continue;
        }
        ProgramEvent event = std::move(s.events.front());
        s.events.pop_front();
        lock.unlock();
        deliver(event);
        lock.lock();
    }
    s.frames.pop_back();
    const bool stopping = s.stopping;
    lock.unlock();
    if (stopping) endUntakenTicks();
    return code;
}

int quitProgramLoop(int code) {
    Handover& s = h();
    std::lock_guard lock(s.mutex);
    if (s.frames.empty()) return TK_ERR_NOT_RUNNING;
    s.frames.back() = {true, code};
    s.toProgram.notify_all();
    return 0;
}

}  // namespace tk
