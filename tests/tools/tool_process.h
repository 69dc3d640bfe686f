// The `korvel` executable run as a child process, as a script would run it:
// its standard output and error captured, its exit status returned. Reads
// wait on a monotonic deadline; a child that outlives it is killed.
#ifndef KORVEL_TOOL_TEST_TOOL_PROCESS_H
#define KORVEL_TOOL_TEST_TOOL_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tooltest {

struct ToolResult {
    int exitCode = -1;  // -1: ended by a signal
    std::string out;
    std::string err;
};

class ToolProcess {
public:
    // Starts $KORVEL_TOOL (default: the one built beside the test) with the
    // arguments; `unsetResource` removes
    // KORVEL_RESOURCE from its environment. A `stdoutPath` takes the tool's
    // standard output in place of the pipe (then `out` stays empty).
    explicit ToolProcess(const std::vector<std::string>& args, bool unsetResource = true,
                         const std::string& stdoutPath = {});
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Waits until standard output holds at least one whole line; false if
    // the deadline passes or the child ends first.
    bool waitForLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void signal(int signo);
    // Collects the rest of its output and its exit status.
    ToolResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    // Reads what is ready on either pipe, waiting at most until `deadline`;
    // false once both are at end of stream or the deadline passed.
    bool pump(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    ToolResult result_;
};

// Runs the tool to its end.
ToolResult runTool(const std::vector<std::string>& args);

}  // namespace tooltest

#endif
