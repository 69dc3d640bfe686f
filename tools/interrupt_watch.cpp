/*
 * Turns SIGINT and SIGTERM into a recorded signal number, a wake-up for waiters and a viTerminate
 * on the session. blockStopSignals must run first, so that the signals stay pending for the
 * signalfd the watch thread polls. That thread shares signal_ and stopAction_ with callers under
 * mutex_, handles one signal and ends; the destructor ends it earlier through an eventfd.
 */
#include "interrupt_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "exit_codes.h"

namespace korvel_tool {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void blockStopSignals() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

InterruptWatch::InterruptWatch(ViSession vi) : vi_(vi) {
    const sigset_t set = stopSignals();
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    quitFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || quitFd_ < 0) {
        // Taken before the close calls, which may change errno.
        const std::string reason = std::strerror(errno);
        if (signalFd_ >= 0) ::close(signalFd_);
        if (quitFd_ >= 0) ::close(quitFd_);
        throw Failure(kOtherFailure, "cannot watch for Ctrl-C: " + reason);
    }
    thread_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
    const std::uint64_t one = 1;
    while (::write(quitFd_, &one, sizeof one) < 0 && errno == EINTR) {}
    // The thread polls both descriptors, so it must be gone before they are closed.
    thread_.join();
    ::close(signalFd_);
    ::close(quitFd_);
}

bool InterruptWatch::stoppedBy(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return stopped_.wait_until(lock, deadline, [this] { return signal_ != 0; });
}

int InterruptWatch::signal() {
    std::lock_guard<std::mutex> guard(mutex_);
    return signal_;
}

void InterruptWatch::onStop(std::function<void()> action) {
    std::unique_lock<std::mutex> lock(mutex_);
    stopAction_ = std::move(action);
    // Under the same lock as watch(), so a signal arriving around this call runs the action either
    // here or there, not in both places.
    if (signal_ != 0 && stopAction_) stopAction_();
}

void InterruptWatch::watch() {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {quitFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Quit is tested first, so a signal that arrives together with destruction is not acted
        // on.
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) == 0 || ::read(signalFd_, &info, sizeof info) != sizeof info) continue;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            signal_ = static_cast<int>(info.ssi_signo);
            if (stopAction_) stopAction_();
        }
        stopped_.notify_all();
        // Ends the exchange in progress, or the next one if it races with
        // its start; the run then stops without waiting out a silence.
        viTerminate(vi_, VI_NULL, VI_NULL);
        return;
    }
}

}  // namespace korvel_tool
