// Ctrl-C and SIGTERM for a run that may be waiting inside an exchange: a
// thread of its own takes the signals, ends the exchange in progress through
// viTerminate and wakes whoever waits between exchanges.
#ifndef KORVEL_TOOL_INTERRUPT_WATCH_H
#define KORVEL_TOOL_INTERRUPT_WATCH_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "korvel.h"

namespace korvel_tool {

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts
// afterwards, so that only the watch takes them; call it first in main's
// thread, before any session or thread exists.
void blockStopSignals();

class InterruptWatch {
public:
    // The signals must already be blocked (blockStopSignals). Throws Failure
    // when the watch cannot be set up.
    explicit InterruptWatch(ViSession vi);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Waits until `deadline` or a stop signal; true when a signal came.
    bool stoppedBy(std::chrono::steady_clock::time_point deadline);
    // The signal that asked to stop, 0 while none has.
    int signal();
    // Runs `action` on the watch's thread when a signal comes (at once, on
    // the caller's, when one already came), for work that waits on something
    // other than stoppedBy. It must not call back into the watch.
    void onStop(std::function<void()> action);

private:
    void watch();

    ViSession vi_;
    int signalFd_ = -1;
    int quitFd_ = -1;
    std::mutex mutex_;
    std::condition_variable stopped_;
    int signal_ = 0;                    // guarded by mutex_
    std::function<void()> stopAction_;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace korvel_tool

#endif
