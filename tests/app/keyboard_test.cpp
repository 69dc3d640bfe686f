// Enter presses a dialog's default button, after the entry box it was typed
// in has taken its value; on the interface panel Enter in the host or port
// box is OK.
#include "app_harness.h"
#include "dialog_controls.h"
#include "interface_panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using apptest::AppHarness;

TEST(Keyboard, EnterInAnEntryPressesTheDialogsDefaultButton) {
    AppHarness app = AppHarness::demo();
    const struct {
        const char* name;
        const char* opener;
        int entry;
    } dialogs[] = {
        {"voltage ramp", "RampVoltSetup", RAMP_TIME},
        {"current ramp", "RampCurrSetup", RAMP_TIME},
        {"power-on", "PowerOn", PWRON_VOLT},
        {"soft limits", "PrgmLimits", SOFT_VOLT},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(app.press(d.opener));
        const int dialog = tk_test::topPopup();
        ASSERT_NE(dialog, 0);
        ASSERT_TRUE(tk_test::pressKey(dialog, "Return", d.entry));
        EXPECT_EQ(tk_test::topPopup(), 0) << "OK closes the dialog";
        EXPECT_TRUE(app.tick());
    }
}

// OK records what the boxes hold and opens the link (here to a port where
// nothing listens, so the attempt ends the run, as a failed open does).
TEST(Keyboard, EnterInTheHostOrPortBoxIsOk) {
    const struct {
        int box;
        int port;
    } rows[] = {{USERIF_LAN_HOST, 9}, {USERIF_LAN_PORT, 13}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.box);
        AppHarness app = AppHarness::launch();
        ASSERT_TRUE(app.running());
        ASSERT_EQ(tk_test::topPopup(), userIFPanel);
        ASSERT_EQ(SetCtrlVal(userIFPanel, USERIF_LAN_PORT, row.port), 0);
        ASSERT_EQ(ResetTextBox(userIFPanel, USERIF_LAN_HOST, "127.0.0.1"), 0);
        ASSERT_TRUE(tk_test::commit(userIFPanel, USERIF_CHOICE, 3));
        tk_test::clearPopups();
        ASSERT_TRUE(tk_test::pressKey(userIFPanel, "Return", row.box));
        EXPECT_EQ(interfaceType, 3);
        EXPECT_STREQ(lanHost, "127.0.0.1");
        EXPECT_EQ(lanPort, row.port);
        EXPECT_FALSE(tk_test::isPanelVisible(userIFPanel));
    }
}

}  // namespace
