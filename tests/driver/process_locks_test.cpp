// The session lock across processes, at the driver's level: two programs
// driving one supply over their own sessions never mix the lines of a
// multi-line function, and a program killed while it holds the lock does not
// keep the next one out.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "driver_fixture.h"

using Origin = simtest::Sim::Origin;

namespace {

constexpr int kRounds = 50;
constexpr auto kPeerWait = std::chrono::seconds(60);  // bounds every wait for a child

// A pipe whose ends close with it.
struct Pipe {
    Pipe() {
        if (::pipe(fd) != 0) throw std::runtime_error("pipe");
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (fd[0] >= 0) ::close(fd[0]);
        fd[0] = -1;
    }
    void closeWrite() {
        if (fd[1] >= 0) ::close(fd[1]);
        fd[1] = -1;
    }
    void put(char c) { (void)!::write(fd[1], &c, 1); }
    // The next byte, or 0 at end of stream or once the wait is over.
    char get(std::chrono::milliseconds wait = kPeerWait) {
        pollfd p{fd[0], POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, static_cast<int>(wait.count())) == 1 && ::read(fd[0], &c, 1) == 1) return c;
        return 0;
    }
    int fd[2];
};

// Runs `body` in a child process, which ends with its result as exit code.
// Only forked before this process opens any session: a child must not share
// the parent's lock files or sockets.
pid_t spawn(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

int exitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> groupLines() {
    return {"CALIBRATE:INITIAL:VOLTAGE 12.000000",
            "CALIBRATE:INITIAL:CURRENT 2.500000",
            "CALIBRATE:INITIAL:VOLTAGE:PROTECTION 13.200000",
            "CALIBRATE:UNLOCK \"3091\"",
            "CALIBRATE:STORE",
            "CALIBRATE:LOCK",
            "CALIBRATE:MODEL:VOLTAGE?",
            "CALIBRATE:MODEL:CURRENT?",
            "OUTPUT:PROTECTION:FOLD 2",
            "STATUS:PROTECTION:ENABLE 66",
            "*SRE 64"};
}
const std::size_t kGroupSizes[] = {6, 2, 3};  // ConfigPowerOn, ModelQuery, VoltMode with the flag

TEST(ProcessLocks, MultiLineFunctionsOfTwoProcessesNeverInterleave) {
    simtest::Sim sim;
    const std::string resource = sim.tcpResource();
    Pipe ready, go, running;
    auto worker = [&]() -> int {
        ready.closeRead();
        go.closeWrite();
        running.closeRead();  // its write end stays open until this process ends
        ViSession vi = VI_NULL;
        if (KORVEL_init(resource.c_str(), 0, 0, &vi) < 0) return 2;
        ready.put('r');
        go.get();  // released together
        for (int round = 0; round < kRounds; ++round) {
            ViReal64 volts = 0, amps = 0;
            if (KORVEL_ConfigPowerOn(vi, 12, 2.5, 13.2) < 0) return 3;
            if (KORVEL_ModelQuery(vi, &volts, &amps) < 0 || volts != 100 || amps != 150) return 4;
            if (KORVEL_VoltMode(vi, 1) < 0) return 5;
        }
        KORVEL_close(vi);
        return 0;
    };
    const pid_t first = spawn(worker);
    const pid_t second = spawn(worker);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    running.closeWrite();
    const bool bothReady = ready.get() == 'r' && ready.get() == 'r';
    sim.clearLog();
    go.closeWrite();
    // End of stream on `running` once both children have exited.
    const bool finished = bothReady && running.get() == 0;
    if (!finished) {
        ::kill(first, SIGKILL);
        ::kill(second, SIGKILL);
    }
    EXPECT_EQ(exitCode(first), 0);
    EXPECT_EQ(exitCode(second), 0);
    ASSERT_TRUE(bothReady && finished);

    // Each client's records: its groups in order, whole.
    const std::vector<Origin> log = sim.originLog();
    const std::vector<std::string> group = groupLines();
    std::map<unsigned, std::vector<const Origin*>> byClient;
    for (const Origin& o : log) byClient[o.client].push_back(&o);
    ASSERT_EQ(byClient.size(), 2u);
    for (const auto& [client, records] : byClient) {
        ASSERT_EQ(records.size(), kRounds * group.size()) << "client " << client;
        for (std::size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(records[i]->bytes, group[i % group.size()] + "\r") << "client " << client << " record " << i;
    }
    // No group may have a line of the other client that provably arrived
    // after its first line and before its last one.
    int groups = 0, intruders = 0;
    std::string firstIntruder;
    for (const auto& [client, records] : byClient) {
        std::size_t start = 0;
        while (start < records.size()) {
            for (std::size_t size : kGroupSizes) {
                const Origin& head = *records[start];
                const Origin& tail = *records[start + size - 1];
                for (const Origin& o : log) {
                    if (o.client == client || o.afterUs < head.untilUs || o.untilUs > tail.afterUs) continue;
                    if (intruders++ == 0)
                        firstIntruder = "'" + o.bytes + "' of client " + std::to_string(o.client) +
                                        " arrived inside the group of client " + std::to_string(client) +
                                        " that begins at its record " + std::to_string(start);
                }
                start += size;
                ++groups;
            }
        }
    }
    EXPECT_EQ(intruders, 0) << firstIntruder;
    EXPECT_EQ(groups, 2 * kRounds * 3);
}

// What the killed process was doing with the lock.
enum class Holder {
    IdleAfterLock,
    WaitingForAReply
};

class KilledHolder : public ::testing::TestWithParam<Holder> {};

TEST_P(KilledHolder, DoesNotKeepTheNextCallerOut) {
    simtest::Sim sim;
    const std::string resource = sim.tcpResource();
    const bool waiting = GetParam() == Holder::WaitingForAReply;
    if (waiting) sim.fault("SILENT MATCH CALIBRATE:MODEL:VOLTAGE?");
    Pipe opened, go, locked;
    const pid_t holder = spawn([&]() -> int {
        opened.closeRead();
        go.closeWrite();
        locked.closeRead();
        ViSession vi = VI_NULL;
        if (KORVEL_init(resource.c_str(), 0, 0, &vi) < 0) return 2;
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, 600000);
        opened.put('o');
        go.get();
        if (waiting) {
            locked.put('l');
            ViReal64 volts = 0, amps = 0;
            KORVEL_ModelQuery(vi, &volts, &amps);  // the supply never answers
            return 3;
        }
        if (viLock(vi, VI_EXCLUSIVE_LOCK, 5000, VI_NULL, VI_NULL) != VI_SUCCESS) return 4;
        locked.put('l');
        go.get(std::chrono::hours(1));  // until killed
        return 5;
    });
    ASSERT_GT(holder, 0);
    opened.closeWrite();
    locked.closeWrite();
    ASSERT_EQ(opened.get(), 'o');
    ViSession vi = VI_NULL;
    ASSERT_GE(KORVEL_init(resource.c_str(), 0, 0, &vi), 0);
    sim.clearLog();
    go.put('g');
    ASSERT_EQ(locked.get(), 'l');
    if (waiting) {
        ASSERT_EQ(sim.log(1), std::vector<std::string>{"CALIBRATE:MODEL:VOLTAGE?\r"});
        sim.fault("NONE");
    }
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_ERROR_TMO)
        << "the other process should hold the lock";

    // The call waits for the lock while the holder is killed.
    ViReal64 volts = 0, amps = 0;
    std::future<ViStatus> call = std::async(std::launch::async, [&] { return KORVEL_ModelQuery(vi, &volts, &amps); });
    ::kill(holder, SIGKILL);
    EXPECT_EQ(exitCode(holder), 128 + SIGKILL);
    ASSERT_EQ(call.wait_for(kPeerWait), std::future_status::ready);
    EXPECT_GE(call.get(), 0);
    EXPECT_EQ(volts, 100);
    EXPECT_EQ(amps, 150);
    KORVEL_close(vi);
}

INSTANTIATE_TEST_SUITE_P(Processes, KilledHolder, ::testing::Values(Holder::IdleAfterLock, Holder::WaitingForAReply),
                         [](const auto& info) {
                             return std::string(info.param == Holder::IdleAfterLock ? "IdleAfterLock"
                                                                                    : "WaitingForAReply");
                         });

}  // namespace
