// Out of file descriptors, the simulator rests instead of spinning on the
// client it cannot take, keeps serving the clients it has, and takes the
// waiting one as soon as a descriptor is free again.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "line_client.h"
#include "sim_fixture.h"

namespace {

using simtest::LineClient;
using simtest::Sim;
using namespace std::chrono;

std::string procStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fields after the command name, which is in parentheses and may hold blanks.
std::istringstream fieldsAfterName(const std::string& stat) {
    return std::istringstream(stat.substr(stat.rfind(')') + 1));
}

// The simulator this process started: its child named qrv-sim.
pid_t simPid() {
    std::vector<pid_t> found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    while (dirent* entry = proc ? ::readdir(proc.get()) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::string stat = procStat(pid);
        if (stat.find("(qrv-sim)") == std::string::npos) continue;
        std::istringstream fields = fieldsAfterName(stat);
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == ::getpid()) found.push_back(pid);
    }
    return found.size() == 1 ? found.front() : -1;
}

// User and system time the process has used so far.
milliseconds cpuTime(pid_t pid) {
    std::istringstream fields = fieldsAfterName(procStat(pid));
    std::string skip;
    for (int field = 3; field < 14; ++field) fields >> skip;  // state .. cmajflt
    long long user = 0, system = 0;
    fields >> user >> system;
    return milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

TEST(DescriptorLimit, SimRestsServesAndTakesWaitingClientsOnceOneLeaves) {
    Sim sim;
    const pid_t pid = simPid();
    ASSERT_GT(pid, 0);
    // A real limit on the running simulator: no descriptor numbered 16 or more.
    const rlimit low{16, 16};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
    EXPECT_EQ(sim.control("*OPC?"), "1");  // the control connection is in first

    // More clients than descriptors; the ones it cannot take wait queued.
    std::vector<std::optional<LineClient>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back(LineClient::tcp(sim.port()));
        clients.back()->send("*OPC?\r");
    }

    // Let the simulator run for a second with a client it cannot take (it
    // answers SIM:LOG:WAIT for more records than come when its own deadline
    // passes). Spinning, it would use a core's worth of that second.
    const milliseconds cpuBefore = cpuTime(pid);
    const auto before = steady_clock::now();
    sim.log(1000, milliseconds(1000));
    const auto wall = duration_cast<milliseconds>(steady_clock::now() - before);
    const milliseconds cpu = cpuTime(pid) - cpuBefore;
    EXPECT_LT(cpu, wall / 5) << "CPU " << cpu.count() << " ms in " << wall.count() << " ms";

    std::vector<size_t> served, waiting;
    for (size_t i = 0; i < clients.size(); ++i) {
        (clients[i]->readRaw(milliseconds(0)) == std::optional<std::string>("1\r") ? served : waiting).push_back(i);
    }
    ASSERT_FALSE(served.empty());
    ASSERT_FALSE(waiting.empty()) << "the limit was not reached";
    for (size_t i : served) EXPECT_EQ(clients[i]->query("*OPC?"), "1") << "clients it has are still served";

    // Each client that leaves lets the next waiting one in.
    for (size_t i : served) clients[i].reset();
    for (size_t i : waiting) {
        EXPECT_EQ(clients[i]->readRaw(), std::optional<std::string>("1\r")) << "client " << i;
        clients[i].reset();
    }
    EXPECT_EQ(sim.control("*OPC?"), "1");
}

}  // namespace
