// The program on a thread of its own: its callbacks run there, one at a time
// in the order the events happened, each with the value the operator left;
// ticks that find it busy are dropped; and while a callback waits on a
// silent peer the window's thread still answers, paints and shows that the
// program waits.
#include "fixture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// A peer that says nothing until the test lets it: the callback that reads
// from it blocks as one waiting on a silent instrument does.
class SilentPeer {
public:
    SilentPeer() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
    ~SilentPeer() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    void waitForWord() {
        char byte = 0;
        EXPECT_EQ(::read(fds_[0], &byte, 1), 1);
    }
    void speak() { EXPECT_EQ(::write(fds_[1], "x", 1), 1); }

private:
    int fds_[2] = {-1, -1};
};

struct Seen {
    Event event;
    double value;  // the control's value as the callback read it
    bool onProgramThread;
};

class ProgramThread : public SampleProgramTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        onEvent = [this](const Event& e) {
            double value = -1;
            GetCtrlVal(e.panel, e.control, &value);
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({e, value, std::this_thread::get_id() == programThread_});
            }
            if (e.control == sample::Button) peer_.waitForWord();
            if (e.control == sample::DimmedButton) SuspendTimerCallbacks();
            if (e.control == sample::Switch) QuitUserInterface(3);
        };
        ASSERT_NO_FATAL_FAILURE(startSampleProgram([this](int panel) {
            programThread_ = std::this_thread::get_id();
            SetWaitIndicator(panel, sample::Text, "Waiting for the peer", 0.3);
            SetCtrlAttribute(panel, sample::DimmedButton, ATTR_DIMMED, 0);
        }));
    }

    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Starts the callback that waits on the peer and returns once it waits.
    void blockOnPeer() {
        ASSERT_TRUE(tk_test::commitNoWait(panel_, sample::Button));
        tk_test::serveUntil([this] { return seen().size() == 1 && tk_test::programWaiting(); });
    }

    SilentPeer peer_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::thread::id programThread_;
};

TEST_F(ProgramThread, CallbacksRunThereInEventOrderWithTheOperatorsValues) {
    blockOnPeer();
    // The operator goes on typing while the program waits; the window takes
    // it all, and the first figure typed must reach the program as typed.
    EXPECT_TRUE(tk_test::commitNoWait(panel_, sample::Real, 2.5));
    EXPECT_TRUE(tk_test::commitNoWait(panel_, sample::Integer, 7.0));
    EXPECT_TRUE(tk_test::commitNoWait(panel_, sample::Real, 4.0));
    EXPECT_TRUE(seen().size() == 1) << "nothing overtakes the callback that waits";
    peer_.speak();
    tk_test::waitForProgram();

    const std::vector<Seen> all = seen();
    ASSERT_EQ(all.size(), 4u);
    const Event expected[] = {{panel_, sample::Button, EVENT_COMMIT},
                              {panel_, sample::Real, EVENT_COMMIT},
                              {panel_, sample::Integer, EVENT_COMMIT},
                              {panel_, sample::Real, EVENT_COMMIT}};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].event, expected[i]) << i;
        EXPECT_TRUE(all[i].onProgramThread) << i;
    }
    EXPECT_DOUBLE_EQ(all[1].value, 2.5);
    EXPECT_DOUBLE_EQ(all[2].value, 7.0);
    EXPECT_DOUBLE_EQ(all[3].value, 4.0);

    EXPECT_TRUE(tk_test::commit(panel_, sample::Switch, 1));
    EXPECT_TRUE(tk_test::programFinished());
    EXPECT_EQ(tk_test::programExitCode(), 3);
}

// The program floods the window with value changes while the operator keeps
// committing and the timer keeps ticking: every commit reaches the program in
// order with the value typed, and the window ends with the last value set.
TEST_F(ProgramThread, AFloodOfValueChangesWhileInputArrivesLosesNothing) {
    constexpr int kCommits = 40, kSets = 250;
    std::vector<double> typed;
    onEvent = [&](const Event& e) {
        if (e.control != sample::Integer) return;
        double value = -1;
        GetCtrlVal(e.panel, e.control, &value);
        typed.push_back(value);
        // Within the control's range of 0 to 10 with three decimals.
        for (int i = 0; i < kSets; ++i) SetCtrlVal(e.panel, sample::Real, static_cast<int>(value) % 10 + i / 1000.0);
    };
    for (int i = 0; i < kCommits; ++i) {
        EXPECT_TRUE(tk_test::commitNoWait(panel_, sample::Integer, static_cast<double>(i)));
        tk_test::fireTickNoWait(panel_, sample::Timer);  // dropped or delivered, never queued up
    }
    tk_test::waitForProgram();

    ASSERT_EQ(typed.size(), static_cast<size_t>(kCommits));
    for (int i = 0; i < kCommits; ++i) EXPECT_DOUBLE_EQ(typed[i], i) << i;
    double shown = -1;
    GetCtrlVal(panel_, sample::Real, &shown);
    EXPECT_NEAR(shown, (kCommits - 1) % 10 + (kSets - 1) / 1000.0, 1e-9);
}

TEST_F(ProgramThread, TicksThatFindTheProgramBusyOrSuspendedAreDropped) {
    blockOnPeer();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(tk_test::fireTickNoWait(panel_, sample::Timer));
    peer_.speak();
    tk_test::waitForProgram();
    EXPECT_TRUE(tk_test::fireTick(panel_, sample::Timer));
    ASSERT_TRUE(tk_test::commit(panel_, sample::DimmedButton));  // suspends timer callbacks
    EXPECT_FALSE(tk_test::fireTick(panel_, sample::Timer));

    std::vector<Event> events;
    for (const Seen& s : seen()) events.push_back(s.event);
    EXPECT_EQ(events, (std::vector<Event>{{panel_, sample::Button, EVENT_COMMIT},
                                          {panel_, sample::Timer, EVENT_TIMER_TICK},
                                          {panel_, sample::DimmedButton, EVENT_COMMIT}}))
        << "one tick, the one that found the program idle";
}

TEST_F(ProgramThread, TheWindowAnswersAndShowsTheWaitWhileACallbackWaitsOnASilentPeer) {
    blockOnPeer();
    int integer = 0;
    EXPECT_EQ(GetCtrlVal(panel_, sample::Integer, &integer), 0);
    EXPECT_EQ(integer, 5);
    const std::string png = ::testing::TempDir() + "/program_thread_wait.png";
    EXPECT_TRUE(tk_test::grabPanel(panel_, png)) << "the window paints";
    std::remove(png.c_str());

    tk_test::refreshWaitIndicator();
    char text[64] = "";
    GetCtrlValText(panel_, sample::Text, text, sizeof text);
    EXPECT_EQ(std::string(text).rfind("Waiting for the peer ", 0), 0u) << text;

    peer_.speak();
    tk_test::waitForProgram();
    GetCtrlValText(panel_, sample::Text, text, sizeof text);
    EXPECT_STREQ(text, "") << "the wait is over";
}

}  // namespace
