// Without InitCVIRTEEx there is no user interface: the driver's failure
// popup still reaches the operator on standard error, and nothing crashes.
#include "toolkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Exercises toolkit calls in a process where InitCVIRTEEx has not succeeded: popup text goes to
// standard error, while the other calls return errors. The last test attempts a start with no
// display and expects a return of 0, not an abort.
TEST(NoRuntime, MessagePopupWritesTitleAndTextToStandardError) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessagePopup("KORVEL Error", "Could not open a session to the resource"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KORVEL Error: Could not open a session to the resource\n");
}

TEST(NoRuntime, EverythingElseFailsCleanly) {
    testing::internal::CaptureStderr();
    // The old text shows that a failed prompt still empties the caller's buffer.
    char buffer[16] = "stale";
    EXPECT_LT(LoadPanel(0, "UserIF.uir", 1), 0);
    EXPECT_EQ(SetCtrlVal(1, 2, 1.0), TK_ERR_NO_RUNTIME);
    EXPECT_EQ(RunUserInterface(), TK_ERR_NO_RUNTIME);
    EXPECT_LT(PromptPopup("Triggered Voltage", "Enter Voltage", buffer, 15), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_LT(GenericMessagePopup("t", "m", "On", "Off", nullptr, nullptr, 0, 0, 4, 0, 0), 0);
    testing::internal::GetCapturedStderr();
}

TEST(NoRuntime, StartWithoutADisplayFailsInsteadOfAborting) {
    // Qt can take its platform from any of these variables, so all are cleared. The change lasts
    // for the rest of the process.
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    char name[] = "doviraz";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(InitCVIRTEEx(0, argv, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("display"), std::string::npos);
}
