/*
 * Runs a script as a child process and exchanges newline-ended text with it over two pipes. The
 * constructor forks, then waits for a greeting line; each run() writes one count and reads one
 * answer through readLine(). A recorded error makes ready() false, so later batches fail at once.
 */
#include "pyvisa_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Generous: the first answer waits for Python to import pyvisa.
constexpr int kReplyTimeoutMs = 60000;

}  // namespace

PyvisaPeer::PyvisaPeer(const std::string& python, const std::string& script, const std::string& resource) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        error_ = "no pipe";
        return;
    }
    pid_ = ::fork();
    // dup2() copies lack the close-on-exec flag, so of the pipe ends only descriptors 0 and 1
    // survive into the script.
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execl(python.c_str(), python.c_str(), script.c_str(), resource.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "pyvisa peer: cannot run %s\n", python.c_str());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toPeer_ = in[1];
    fromPeer_ = out[0];
    // Checked after both ends are stored, so the destructor closes them even when the fork failed.
    if (pid_ < 0) {
        error_ = "cannot fork";
        return;
    }
    const std::string first = readLine();
    if (first != "ready") error_ = first.empty() ? "the peer did not start" : first;
}

PyvisaPeer::~PyvisaPeer() {
    if (toPeer_ >= 0) ::close(toPeer_);  // end of input ends the peer
    if (fromPeer_ >= 0) ::close(fromPeer_);
    if (pid_ > 0) {
        int status = 0;
        // Waits up to 100 x 20 ms, about 2 s. Once the child is reaped, the next waitpid() returns
        // -1 rather than 0, so the kill is skipped.
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(20000);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
}

// Bytes past the newline stay in pending_ for the next call. Timeout, end of file and read errors
// all give an empty string.
std::string PyvisaPeer::readLine() {
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd p{fromPeer_, POLLIN, 0};
        if (::poll(&p, 1, kReplyTimeoutMs) <= 0) return "";
        char buffer[256];
        const ssize_t n = ::read(fromPeer_, buffer, sizeof buffer);
        if (n <= 0) return "";
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

double PyvisaPeer::run(long long count) {
    if (!ready()) return -1;
    char request[32];
    const int n = std::snprintf(request, sizeof request, "%lld\n", count);
    if (::write(toPeer_, request, static_cast<size_t>(n)) != n) return -1;
    const std::string answer = readLine();
    char* end = nullptr;
    // An answer "0.25 0.10" gives 0.25 elapsed and 0.10 CPU seconds; one with no leading number
    // becomes the error text.
    const double seconds = std::strtod(answer.c_str(), &end);
    if (answer.empty() || end == answer.c_str()) {
        error_ = answer.empty() ? "the peer stopped answering" : answer;
        return -1;
    }
    cpuSeconds_ = std::strtod(end, nullptr);
    return seconds;
}
