/*
 * Starts a program with its standard output and error on pipes and gathers both until it ends. The
 * constructor forks and execs; waitForLine() and finish() call pump() in a loop, one poll and one
 * round of reads at a time, against a single deadline. finish() drains the pipes before it reaps
 * the child, since a child blocked on a full pipe would not exit. A descriptor of -1 means closed
 * and a pid_ of -1 means no child left to reap, so the destructor kills just a child that was not
 * finished.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tooltest {

namespace {

// Rounded up, because 0.4 ms cut to 0 would make poll() return at once and pump() report a timeout
// too early. Clamped at 0, since a negative timeout makes poll() wait without limit.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

ToolProcess::ToolProcess(const std::vector<std::string>& args, bool unsetResource, const std::string& stdoutPath) {
    const char* tool = std::getenv("KORVEL_TOOL");
    if (!tool || !*tool) tool = KORVEL_TOOL_BUILT;
    std::vector<std::string> argvStore = {tool};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    // dup2() leaves the close-on-exec flag off its copies, so the program keeps descriptors 1 and
    // 2 but not the original pipe ends; a stray write end would hold back end of stream.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (unsetResource) ::unsetenv("KORVEL_RESOURCE");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        if (!stdoutPath.empty()) {
            const int file = ::open(stdoutPath.c_str(), O_WRONLY | O_CLOEXEC);
            if (file < 0) ::_exit(127);
            out[1] = file;
        }
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (!stdoutPath.empty()) {
        ::close(out[0]);
        out[0] = -1;
    }
    outFd_ = out[0];
    errFd_ = err[0];
}

ToolProcess::~ToolProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

bool ToolProcess::pump(std::chrono::steady_clock::time_point deadline) {
    // poll() ignores a negative descriptor and sets its revents to 0, so a closed stream can keep
    // its place here.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    int n = ::poll(fds, 2, remainingMs(deadline));
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    int* fdOf[2] = {&outFd_, &errFd_};
    std::string* textOf[2] = {&result_.out, &result_.err};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[4096];
        ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
            textOf[i]->append(buf, static_cast<size_t>(got));
        } else {
            ::close(*fdOf[i]);
            *fdOf[i] = -1;
        }
    }
    return true;
}

bool ToolProcess::waitForLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (result_.out.find('\n') == std::string::npos) {
        if (outFd_ < 0 || !pump(deadline)) return false;
    }
    return true;
}

void ToolProcess::signal(int signo) {
    // kill() with a pid of -1 would signal every process the user may signal, so the guard matters
    // after finish().
    if (pid_ > 0) ::kill(pid_, signo);
}

ToolResult ToolProcess::finish(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((outFd_ >= 0 || errFd_ >= 0) && pump(deadline)) {}
    if (outFd_ >= 0 || errFd_ >= 0) ::kill(pid_, SIGKILL);  // overran the deadline
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result_;
}

ToolResult runTool(const std::vector<std::string>& args) { return ToolProcess(args).finish(); }

}  // namespace tooltest
