// RunUserInterface in scripted mode: each call runs the next queued script
// and returns the code QuitUserInterface gave, or -1 without a quit.
#include "fixture.h"

namespace {

class EventLoop : public ToolkitTest {};

// The middle script never quits, so its loop must return -1. A 0 there would mean that the first
// loop's quit code had leaked into the next one.
TEST_F(EventLoop, ScriptsRunInOrderAndReturnTheQuitCode) {
    std::vector<int> ran;
    tk_test::queueLoopScript([&] {
        ran.push_back(1);
        QuitUserInterface(0);
    });
    tk_test::queueLoopScript([&] { ran.push_back(2); });
    tk_test::queueLoopScript([&] {
        ran.push_back(3);
        QuitUserInterface(-7);
    });
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_EQ(RunUserInterface(), -1) << "script ended without a quit";
    EXPECT_EQ(RunUserInterface(), -7);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventLoop, QuitFromACallbackEndsTheLoopItRunsIn) {
    // As the program does: the interface popup's OK ends the first loop, the
    // main panel's Quit the second.
    const int chooser = loadSample(), mainPanel = loadSample();
    // Quitting with the panel's id makes each return value tell which panel ended the loop. The
    // ring commit and the tick pass through without quitting.
    onEvent = [](const Event& e) {
        if (e.control == sample::Button) QuitUserInterface(e.panel);
    };
    ASSERT_EQ(InstallPopup(chooser), 0);
    tk_test::queueLoopScript([&] {
        EXPECT_TRUE(tk_test::commit(chooser, sample::Ring, 1));
        EXPECT_TRUE(tk_test::commit(chooser, sample::Button));
        RemovePopup(1);
    });
    tk_test::queueLoopScript([&] {
        EXPECT_TRUE(tk_test::fireTick(mainPanel, sample::Timer));
        EXPECT_TRUE(tk_test::commit(mainPanel, sample::Button));
    });
    EXPECT_EQ(RunUserInterface(), chooser);
    ASSERT_EQ(DisplayPanel(mainPanel), 0);
    EXPECT_EQ(RunUserInterface(), mainPanel);
    // Two commits on the chooser, then one tick and one commit on the main panel.
    EXPECT_EQ(events().size(), 4u);
}

// The inner call made by the first script takes the second script from the queue and returns 1.
// Only then does the outer script quit with 2, so each code must stay with its own loop.
TEST_F(EventLoop, NestedLoopsQuitInnermostFirst) {
    int inner = 0;
    tk_test::queueLoopScript([&] {
        inner = RunUserInterface();
        QuitUserInterface(2);
    });
    tk_test::queueLoopScript([] { QuitUserInterface(1); });
    EXPECT_EQ(RunUserInterface(), 2);
    EXPECT_EQ(inner, 1);
}

TEST_F(EventLoop, NoScriptOrNoLoopIsReportedNotHung) {
    // Capture has to start before the call, because the message on stderr is part of what is
    // checked: it must name RunUserInterface.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunUserInterface(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("RunUserInterface"), std::string::npos);
    EXPECT_EQ(QuitUserInterface(0), TK_ERR_NOT_RUNNING);
}

}  // namespace
