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
#include <thread>
#include <utility>
#include <vector>

namespace tk {

namespace {

struct Job {
    const std::function<int()>* work = nullptr;
    int result = 0;
    bool done = false;
};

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

bool idleLocked() { return h().idle && h().events.empty() && !h().finished; }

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
        const int result = (*job->work)();
        lock.lock();
        s.inJob = false;
        job->result = result;
        job->done = true;
        s.toProgram.notify_all();
        lock.unlock();
        programLeftToolkit();
        lock.lock();
    }
}

void deliver(const ProgramEvent& event) {
    if (event.task) {
        event.task();
        return;
    }
    CtrlCallbackPtr callback = nullptr;
    onWindow([&] {
        callback = beginDelivery(event);
        return 0;
    });
    if (!callback) return;
    callback(event.panel, event.control, event.event, nullptr, 0, 0);
    onWindow([&] {
        endDelivery(event);
        return 0;
    });
}

}  // namespace

bool programThreadRunning() { return h().threaded.load(std::memory_order_acquire); }

int onWindow(const std::function<int()>& work) {
    Handover& s = h();
    if (!s.threaded.load(std::memory_order_acquire) || std::this_thread::get_id() == s.windowId) return work();
    Job job;
    job.work = &work;
    std::unique_lock lock(s.mutex);
    s.jobs.push_back(&job);
    wakeWindow();
    if (s.qtLoop) wakeQtLoop();
    s.toProgram.wait(lock, [&] { return job.done; });
    return job.result;
}

bool postToProgram(ProgramEvent event, bool onlyIfIdle) {
    Handover& s = h();
    std::lock_guard lock(s.mutex);
    if (s.finished) return false;
    if (onlyIfIdle && !idleLocked()) return false;
    s.events.push_back(std::move(event));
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
