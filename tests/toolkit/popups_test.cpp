// Modal popups lock out the panels under them until removed; scripted
// message, prompt and button popups never block and are recorded.
#include "fixture.h"

#include <cstring>
#include <string>

namespace {

// Drives popups through the toolkit calls the program uses and watches the result through tk_test.
// Installed panels form a stack in which only the top one accepts commits, and the tests follow
// that stack through installing, removing, hiding and discarding. Message, prompt and button
// popups instead take answers queued beforehand and are recorded for inspection. A second fixture
// at the end checks where the dialogs open over the main panel.
class Popups : public ToolkitTest {};

TEST_F(Popups, OnlyTheTopPopupTakesCommitsUntilItIsRemoved) {
    // Three separate loads of the same sample, so the panel handle is what tells their events
    // apart.
    const int main = loadSample(), dialog = loadSample(), inner = loadSample();
    ASSERT_EQ(DisplayPanel(main), 0);
    ASSERT_EQ(InstallPopup(dialog), 0);
    EXPECT_EQ(tk_test::topPopup(), dialog);
    EXPECT_FALSE(tk_test::commit(main, sample::Button));
    EXPECT_TRUE(tk_test::commit(dialog, sample::Button));

    ASSERT_EQ(InstallPopup(inner), 0);
    EXPECT_FALSE(tk_test::commit(dialog, sample::Button));
    EXPECT_TRUE(tk_test::commit(inner, sample::Button));

    ASSERT_EQ(RemovePopup(0), 0);  // the top one only
    EXPECT_EQ(tk_test::topPopup(), dialog);
    EXPECT_FALSE(tk_test::isPanelVisible(inner));
    EXPECT_FALSE(tk_test::commit(main, sample::Button));
    EXPECT_TRUE(tk_test::commit(dialog, sample::Button));

    // Removing a popup only took it off the stack, so the same handle can be installed again
    // without another load.
    ASSERT_EQ(InstallPopup(inner), 0);
    ASSERT_EQ(RemovePopup(1), 0);  // all of them
    EXPECT_EQ(tk_test::topPopup(), 0);
    EXPECT_TRUE(tk_test::commit(main, sample::Button));

    // Seven commits were tried and four accepted. The three refused ones must leave no event, so a
    // callback that ran in spite of the lock would show here.
    EXPECT_EQ(events(), (std::vector<Event>{{dialog, sample::Button, EVENT_COMMIT},
                                            {inner, sample::Button, EVENT_COMMIT},
                                            {dialog, sample::Button, EVENT_COMMIT},
                                            {main, sample::Button, EVENT_COMMIT}}));
}

TEST_F(Popups, RemovedPopupStaysLoadedWithItsValues) {
    const int dialog = loadSample();
    ASSERT_EQ(InstallPopup(dialog), 0);
    ASSERT_TRUE(tk_test::commit(dialog, sample::Real, 4.5));
    ASSERT_EQ(RemovePopup(1), 0);
    double v = 0;
    EXPECT_EQ(GetCtrlVal(dialog, sample::Real, &v), 0);
    EXPECT_DOUBLE_EQ(v, 4.5);
    EXPECT_FALSE(tk_test::isPanelVisible(dialog));
}

TEST_F(Popups, TimersUnderAPopupKeepTicking) {
    const int main = loadSample(), dialog = loadSample();
    ASSERT_EQ(InstallPopup(dialog), 0);
    // The timer belongs to the panel under the popup, where a commit would be refused; ticks are
    // not subject to that lock.
    EXPECT_TRUE(tk_test::fireTick(main, sample::Timer));
}

TEST_F(Popups, HidingOrDiscardingThePopupReleasesThePanelsUnderIt) {
    // Both ways of closing must release the lock, though only hiding leaves the dialog loaded.
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discard" : "hide");
        const int main = loadSample(), dialog = loadSample();
        ASSERT_EQ(InstallPopup(dialog), 0);
        // As a Cancel callback would: the popup goes from inside its own callback.
        onEvent = [discard](const Event& e) { discard ? DiscardPanel(e.panel) : HidePanel(e.panel); };
        ASSERT_TRUE(tk_test::commit(dialog, sample::Button));
        // The handler acts on whichever panel raised the event, so left in place it would hide or
        // discard main during the commit below.
        onEvent = nullptr;
        EXPECT_EQ(tk_test::topPopup(), 0);
        EXPECT_TRUE(tk_test::commit(main, sample::Button));
        // The second pass then starts without the panels of the first.
        tk_test::discardAllPanels();
    }
}

TEST_F(Popups, InstallingTheSamePanelTwiceOrAMissingPanelFails) {
    const int dialog = loadSample();
    ASSERT_EQ(InstallPopup(dialog), 0);
    // Both refused installs must leave the stack as it was, which the last check confirms.
    EXPECT_LT(InstallPopup(dialog), 0);
    EXPECT_LT(InstallPopup(dialog + 100), 0);
    EXPECT_EQ(tk_test::topPopup(), dialog);
}

TEST_F(Popups, ScriptedAnswersAreTakenInOrderAndRecorded) {
    char buffer[128] = "stale";
    tk_test::answerPrompt("12.5");
    // false makes this answer a cancel: the prompt returns 1 and empties the buffer, and the text
    // given here must not reach it.
    tk_test::answerPrompt("ignored", false);
    // The message popup below uses up no answer, and the button answer waits until the generic
    // popup asks, past both prompts.
    tk_test::answerButton(2);

    EXPECT_EQ(MessagePopup("Error", "Loading Pulse Panel"), 0);
    EXPECT_EQ(PromptPopup("Triggered Voltage", "Enter Voltage", buffer, 127), 0);
    EXPECT_STREQ(buffer, "12.5");
    EXPECT_EQ(PromptPopup("Triggered Current", "Enter Current", buffer, 127), 1) << "cancelled";
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GenericMessagePopup("Measurements On/Off", "Turn off?", "On", "Off", nullptr, nullptr, 0, 0, 4, 0, 0), 2);

    const std::vector<tk_test::Popup>& seen = tk_test::popups();
    // Fatal because the loop indexes expected, which has four entries, by the size of seen.
    ASSERT_EQ(seen.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {{"message", "Error"},
                                                            {"prompt", "Triggered Voltage"},
                                                            {"prompt", "Triggered Current"},
                                                            {"generic", "Measurements On/Off"}};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].kind, expected[i].first);
        EXPECT_EQ(seen[i].title, expected[i].second);
    }
    EXPECT_EQ(seen[0].text, "Loading Pulse Panel");
    tk_test::clearPopups();
    EXPECT_TRUE(tk_test::popups().empty());
}

TEST_F(Popups, PromptLeavesAtMostMaxLengthCharacters) {
    char buffer[8];
    // A known filler makes any byte written past the terminator visible.
    std::memset(buffer, 'X', sizeof buffer);
    tk_test::answerPrompt("0123456789");
    // With a limit of 4 the text takes bytes 0 to 3 and the terminator byte 4, so byte 5 is the
    // first that must still hold the filler.
    ASSERT_EQ(PromptPopup("t", "m", buffer, 4), 0);
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(buffer[5], 'X') << "nothing written past maxLength + 1";

    // A multi-byte character is never cut in half.
    tk_test::answerPrompt("ab\xC3\xA9");
    // The answer is four bytes, the last two forming one character. A limit of 3 falls between
    // them, so the whole character is dropped and two bytes remain.
    ASSERT_EQ(PromptPopup("t", "m", buffer, 3), 0);
    EXPECT_STREQ(buffer, "ab");
}

TEST_F(Popups, UnscriptedPopupsAnswerEmptyAndFirstButtonWithAWarning) {
    char buffer[16] = "stale";
    testing::internal::CaptureStderr();
    // With no answer queued a prompt counts as confirmed with empty text, and the generic popup
    // below returns 1, its first button. The warnings must carry the titles so that a forgotten
    // answer can be traced.
    EXPECT_EQ(PromptPopup("Triggered Voltage", "Enter Voltage", buffer, 15), 0);
    EXPECT_EQ(GenericMessagePopup("Measurements On/Off", "?", "On", "Off", nullptr, nullptr, 0, 0, 4, 0, 0), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(buffer, "");
    EXPECT_NE(err.find("Triggered Voltage"), std::string::npos) << err;
    EXPECT_NE(err.find("Measurements On/Off"), std::string::npos) << err;
    EXPECT_EQ(tk_test::popups().size(), 2u);
}

TEST_F(Popups, CloseComIsRecorded) {
    EXPECT_EQ(CloseCom(3), 0);
    EXPECT_EQ(tk_test::closeComCalls(), std::vector<int>{3});
    // reset must also clear the recorded calls, or one test's ports would show up in the next.
    tk_test::reset();
    EXPECT_TRUE(tk_test::closeComCalls().empty());
}

}  // namespace

namespace {

class PopupPlacement : public ToolkitTest {};

// Each dialog opens at the size its content needs, over the middle of the
// main panel and inside it, whatever size the panel file was drawn at.
TEST_F(PopupPlacement, EveryDialogIsCentredWithinTheMainPanel) {
    const int main = LoadPanel(0, panelPath("DOVIRAZ.uir").c_str(), 1);
    ASSERT_GT(main, 0);
    ASSERT_EQ(DisplayPanel(main), 0);
    // Measured once, after the main panel is displayed, and used as the frame for every dialog.
    const tk_test::Rect outer = tk_test::panelRect(main);
    for (const char* file :
         {"VoltRamp.uir", "CurrRamp.uir", "Pulse.uir", "PowerON.uir", "Softlimit.uir", "EventStatus.uir"}) {
        SCOPED_TRACE(file);
        const int dialog = LoadPanel(0, panelPath(file).c_str(), 1);
        ASSERT_GT(dialog, 0);
        ASSERT_EQ(InstallPopup(dialog), 0);
        const tk_test::Rect inner = tk_test::panelRect(dialog);
        EXPECT_GE(inner.x, outer.x);
        EXPECT_GE(inner.y, outer.y);
        EXPECT_LE(inner.x + inner.width, outer.x + outer.width);
        EXPECT_LE(inner.y + inner.height, outer.y + outer.height);
        // Comparing twice the centre avoids halves: an outer span of 0 to 1000 gives 1000, and a
        // dialog 401 wide at 300 gives 1001. The tolerance of 6 therefore allows the centres to
        // differ by 3.
        EXPECT_NEAR(2 * inner.x + inner.width, 2 * outer.x + outer.width, 6) << "centred across";
        EXPECT_NEAR(2 * inner.y + inner.height, 2 * outer.y + outer.height, 6) << "centred down";
        EXPECT_FALSE(inner.width == 640 && inner.height == 480) << "Qt's default size, not the content's";
        // Taken off before the next dialog is installed, so that each one opens directly over the
        // main panel and not on top of another popup.
        ASSERT_EQ(RemovePopup(1), 0);
        DiscardPanel(dialog);
    }
}

}  // namespace
