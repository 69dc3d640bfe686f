// Commits reach the bound callback with EVENT_COMMIT and leave the committed
// value; ticks reach timer callbacks only while running and not suspended.
#include "fixture.h"

#include <cstring>
#include <type_traits>

namespace {

class CommitTick : public ToolkitTest {};

// The callables take the panel id as an argument because the table is built before the panel is
// loaded.
struct CommitCase {
    const char* what;
    int control;
    std::function<bool(int)> act;         // the operator's commit
    std::function<void(int)> checkValue;  // the value left in the control
};

// A check that the control holds `expected`, read back as the type T its kind keeps.
template <typename T>
std::function<void(int)> holds(int control, T expected) {
    // Captures are by value because the lambda outlives this call. T sets the type of the variable
    // handed to GetCtrlVal: the table uses short for Ring, unsigned short for Switch and int for
    // Integer and CheckSwitch. A failed ASSERT_EQ leaves only the lambda, not the test that runs
    // it.
    return [control, expected](int p) {
        T v{};
        ASSERT_EQ(GetCtrlVal(p, control, &v), 0);
        // Floating-point values are compared with a tolerance of a few units in the last place,
        // the other types exactly.
        if constexpr (std::is_floating_point_v<T>)
            EXPECT_DOUBLE_EQ(v, expected);
        else
            EXPECT_EQ(v, expected);
    };
}

TEST_F(CommitTick, EachKindDeliversOneCommitAndKeepsTheValue) {
    const CommitCase cases[] = {
        {"real entry", sample::Real, [](int p) { return tk_test::commit(p, sample::Real, 2.25); },
         holds(sample::Real, 2.25)},
        {"integer entry", sample::Integer, [](int p) { return tk_test::commit(p, sample::Integer, 42); },
         holds(sample::Integer, 42)},
        {"ring", sample::Ring, [](int p) { return tk_test::commit(p, sample::Ring, 2); },
         holds(sample::Ring, short{2})},
        {"text box", sample::Text, [](int p) { return tk_test::commit(p, sample::Text, std::string("10.0.0.7")); },
         [](int p) {
             char b[32];
             ASSERT_EQ(GetCtrlValText(p, sample::Text, b, sizeof b), 0);
             EXPECT_STREQ(b, "10.0.0.7");
         }},
        {"button", sample::Button, [](int p) { return tk_test::commit(p, sample::Button); }, [](int) {}},
        {"push switch", sample::Switch, [](int p) { return tk_test::commit(p, sample::Switch, 1); },
         holds(sample::Switch, static_cast<unsigned short>(1))},
        {"check switch", sample::CheckSwitch, [](int p) { return tk_test::commit(p, sample::CheckSwitch, 1); },
         holds(sample::CheckSwitch, 1)},
    };
    const int p = loadSample();
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the second row would find the first row's event in the list too, and the
        // comparison with a single event would fail.
        events().clear();
        ASSERT_TRUE(c.act(p));
        // Comparing the whole list catches a missing callback, a doubled one, and one from any
        // other control.
        EXPECT_EQ(events(), (std::vector<Event>{{p, c.control, EVENT_COMMIT}}));
        c.checkValue(p);
    }
}

TEST_F(CommitTick, CommitsThatNoOperatorCouldMakeAreRefused) {
    const int p = loadSample();
    // The rows cover controls that take no operator input, ids that do not exist, a dimmed control
    // and values of the wrong type. Ring has three choices, numbered 0 to 2, so 3 is the first
    // that does not exist.
    const struct {
        const char* what;
        std::function<bool()> act;
    } cases[] = {
        {"lamp", [p] { return tk_test::commit(p, sample::Lamp); }},
        {"decoration", [p] { return tk_test::commit(p, sample::Decoration); }},
        {"timer", [p] { return tk_test::commit(p, sample::Timer); }},
        {"missing control", [p] { return tk_test::commit(p, 99); }},
        {"missing panel", [p] { return tk_test::commit(p + 100, sample::Button); }},
        {"dimmed in the file", [p] { return tk_test::commit(p, sample::DimmedButton); }},
        {"ring choice that does not exist", [p] { return tk_test::commit(p, sample::Ring, 3); }},
        {"text into a numeric entry", [p] { return tk_test::commit(p, sample::Real, std::string("5")); }},
        {"number into a text box", [p] { return tk_test::commit(p, sample::Text, 5.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.act());
    }
    EXPECT_TRUE(events().empty());
    // Starting at -1 keeps a failed read from passing for the expected choice 0.
    short ring = -1;
    GetCtrlVal(p, sample::Ring, &ring);
    EXPECT_EQ(ring, 0) << "a refused commit must leave the value alone";
}

TEST_F(CommitTick, ControlWithoutCallbackAcceptsTheCommitSilently) {
    const int p = loadSample();
    // A true result means that the control accepted the commit, not that a callback ran.
    EXPECT_TRUE(tk_test::commit(p, sample::SilentButton));
    EXPECT_TRUE(events().empty());
}

TEST_F(CommitTick, OperatorEntriesAreClampedAndRoundedLikeTheControl) {
    const int p = loadSample();
    ASSERT_TRUE(tk_test::commit(p, sample::Real, 50.0));
    ASSERT_TRUE(tk_test::commit(p, sample::Integer, 2.6));
    double real = 0;
    int integer = 0;
    GetCtrlVal(p, sample::Real, &real);
    GetCtrlVal(p, sample::Integer, &integer);
    EXPECT_DOUBLE_EQ(real, 10.0);
    EXPECT_EQ(integer, 3);
}

// Only an operator's action raises EVENT_COMMIT. Application code may therefore update a control,
// even from that control's own callback, without setting off another commit.
TEST_F(CommitTick, ProgrammaticValuesNeverCommit) {
    const int p = loadSample();
    EXPECT_EQ(SetCtrlVal(p, sample::Real, 3.5), 0);
    EXPECT_EQ(SetCtrlVal(p, sample::Integer, 9), 0);
    EXPECT_EQ(SetCtrlVal(p, sample::Ring, 1), 0);
    EXPECT_EQ(SetCtrlVal(p, sample::Text, "x"), 0);
    EXPECT_EQ(SetCtrlVal(p, sample::Switch, 1), 0);
    EXPECT_EQ(SetCtrlVal(p, sample::Lamp, 1), 0);
    EXPECT_EQ(ResetTextBox(p, sample::MultiLine, "y"), 0);
    EXPECT_TRUE(events().empty());
}

TEST_F(CommitTick, TickReachesOnlyARunningUnsuspendedTimer) {
    const int p = loadSample();
    EXPECT_TRUE(tk_test::fireTick(p, sample::Timer));
    EXPECT_FALSE(tk_test::fireTick(p, sample::StoppedTimer)) << "saved stopped";
    EXPECT_FALSE(tk_test::fireTick(p, sample::Button)) << "not a timer";
    EXPECT_EQ(events(), (std::vector<Event>{{p, sample::Timer, EVENT_TIMER_TICK}}));

    // The two timers now swap states, which shows that ATTR_ENABLED decides at the time of the
    // tick and that the state saved in the file is only a starting point.
    events().clear();
    ASSERT_EQ(SetCtrlAttribute(p, sample::StoppedTimer, ATTR_ENABLED, 1), 0);
    ASSERT_EQ(SetCtrlAttribute(p, sample::Timer, ATTR_ENABLED, 0), 0);
    EXPECT_TRUE(tk_test::fireTick(p, sample::StoppedTimer));
    EXPECT_FALSE(tk_test::fireTick(p, sample::Timer));
    EXPECT_EQ(events(), (std::vector<Event>{{p, sample::StoppedTimer, EVENT_TIMER_TICK}}));
}

TEST_F(CommitTick, SuspendedTicksAreDroppedAndOneResumeLiftsEverySuspend) {
    const int p = loadSample();
    SuspendTimerCallbacks();
    // Suspending twice and resuming once shows that suspension is a flag and not a counter: a
    // count would still stand at one after the resume, and the last tick would be dropped.
    SuspendTimerCallbacks();
    EXPECT_TRUE(tk_test::timersSuspended());
    EXPECT_FALSE(tk_test::fireTick(p, sample::Timer));
    ResumeTimerCallbacks();
    EXPECT_FALSE(tk_test::timersSuspended());
    EXPECT_TRUE(tk_test::fireTick(p, sample::Timer));
    // The dropped tick was not queued: exactly one tick arrived.
    EXPECT_EQ(events(), (std::vector<Event>{{p, sample::Timer, EVENT_TIMER_TICK}}));
}

TEST_F(CommitTick, CommitsStillReachControlsWhileTimersAreSuspended) {
    const int p = loadSample();
    SuspendTimerCallbacks();
    EXPECT_TRUE(tk_test::commit(p, sample::Button));
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(CommitTick, CallbackMayDiscardItsOwnPanel) {
    const int p = loadSample();
    // The hook runs inside the button's callback, so the panel disappears while its commit is
    // still being delivered. The commit must still return true and must not touch the panel's
    // controls afterwards.
    onEvent = [](const Event& e) { EXPECT_EQ(DiscardPanel(e.panel), 0); };
    EXPECT_TRUE(tk_test::commit(p, sample::Button));
    int v = 0;
    // The id is dead from here on: reads report a bad panel, and a tick for its timer finds
    // nothing to reach.
    EXPECT_EQ(GetCtrlVal(p, sample::Integer, &v), TK_ERR_BAD_PANEL);
    EXPECT_FALSE(tk_test::fireTick(p, sample::Timer));
}

}  // namespace
