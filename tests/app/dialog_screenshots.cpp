// dvz-dialog-screenshots: each dialog and popup open over the main panel, in
// demonstration mode, as the screen shows it (window manager frames and
// placement included), saved as PNG for looking at the layouts.
//
//   dvz-dialog-screenshots [output folder]        (default: screenshots/)
//
// Needs a real display with a window manager (scripts/screenshots.sh runs it
// under Xvfb with openbox).
//
// The file sits among the dialog tests' sources; only the tool's own build
// (DVZ_DIALOG_SCREENSHOTS_TOOL defined) gives it a main.
#ifdef DVZ_DIALOG_SCREENSHOTS_TOOL

#include "app_harness.h"
#include "callbacks.h"
#include "dialog_controls.h"
#include "main_panel.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using apptest::AppHarness;

namespace {

struct Shot {
    const char* name;
    const char* opener;                // main-panel callback that opens the dialog
    std::function<void(int)> operate;  // what the operator enters before the picture
    int close;
};

const Shot kShots[] = {
    {"voltage-ramp", "RampVoltSetup",
     [](int p) {
         tk_test::commit(p, RAMP_TARGET, 24.0);
         tk_test::commit(p, RAMP_TIME, 2.5);
         tk_test::commit(p, RAMP_TRIGGERED, 1);
     },
     RAMP_CANCEL},
    {"current-ramp", "RampCurrSetup", [](int p) { tk_test::commit(p, RAMP_TARGET, 12.0); }, RAMP_CANCEL},
    {"pulse", "Pulse",
     [](int p) {
         tk_test::commit(p, PULSE_LEVEL1, 1.5);
         tk_test::commit(p, PULSE_LEVEL2, 12.0);
         tk_test::commit(p, PULSE_PERIOD, 0.5);
         tk_test::commit(p, PULSE_START);
         tk_test::fireTick(p, PULSE_TIMER);
         tk_test::fireTick(p, PULSE_TIMER);
     },
     PULSE_QUIT},
    {"power-on", "PowerOn", [](int p) { tk_test::commit(p, PWRON_VOLT, 12.0); }, PWRON_CANCEL},
    {"soft-limits", "PrgmLimits", [](int p) { tk_test::commit(p, SOFT_VOLT, 80.0); }, SOFT_CANCEL},
    {"event-status", "EventEnable", [](int p) { tk_test::commit(p, EVENT_VOLT); }, EVENT_QUIT},
};

// The popups the main panel's buttons raise, shown for real: each is grabbed
// once it is up and then answered with the button named.
struct PopupShot {
    const char* name;
    const char* opener;  // main-panel callback; nullptr: the popup is raised directly
    const char* button;  // the answer
};

const PopupShot kPopups[] = {
    {"triggered-voltage", "TrigVoltSetup", "Cancel"},
    {"triggered-current", "TrigCurrSetup", "Cancel"},
    {"measurements", "polling", "On"},
    {"error", nullptr, "OK"},
};

constexpr int kSettleMs = 600;  // for the window manager to map and frame the window

}  // namespace

int main(int argc, char** argv) {
    // The harness runs offscreen unless told otherwise; these pictures are of
    // the real display.
    if (std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::filesystem::path out = argc > 1 ? argv[1] : "screenshots";
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    AppHarness app = AppHarness::demo();
    if (!app.running()) {
        std::fprintf(stderr, "the front panel did not start\n");
        return 1;
    }
    app.tick();  // the readings echo the settings
    int failures = 0;
    const auto saved = [&](const std::string& name, bool ok, const std::string& file) {
        if (ok) {
            std::printf("%s\n", file.c_str());
        } else {
            std::fprintf(stderr, "%s: could not write %s\n", name.c_str(), file.c_str());
            ++failures;
        }
    };
    {
        const std::string file = (out / "main-panel.png").string();
        saved("main-panel", tk_test::grabScreen(mainPanel, file, kSettleMs), file);
    }
    for (const Shot& shot : kShots) {
        const std::string file = (out / (std::string("dialog-") + shot.name + ".png")).string();
        if (!app.press(shot.opener) || tk_test::topPopup() <= 0) {
            std::fprintf(stderr, "%s: the dialog did not open\n", shot.name);
            ++failures;
            continue;
        }
        const int dialog = tk_test::topPopup();
        shot.operate(dialog);
        saved(shot.name, tk_test::grabScreen(mainPanel, file, kSettleMs), file);
        tk_test::commit(dialog, shot.close);
    }
    {
        // A status byte longer than its box: the box keeps the whole text and
        // shows it as its tooltip.
        const std::string file = (out / "main-panel-long-status.png").string();
        ResetTextBox(mainPanel, MAIN_STATUS_BYTE,
                     "7E - Protection Event, Error Event Message, Message Available, Request Service, "
                     "Operation Event");
        tk_test::showToolTip(mainPanel, MAIN_STATUS_BYTE);
        saved("main-panel-long-status", tk_test::grabScreen(mainPanel, file, 2 * kSettleMs), file);
        ResetTextBox(mainPanel, MAIN_STATUS_BYTE, "00");
    }
    // Message, prompt and button popups only show themselves outside
    // scripted mode; from here on they are real dialogs.
    tk_test::leaveScriptedMode();
    for (const PopupShot& shot : kPopups) {
        const std::string file = (out / (std::string("popup-") + shot.name + ".png")).string();
        tk_test::grabNextDialog(mainPanel, file, shot.button, kSettleMs);
        if (shot.opener)
            app.press(shot.opener);
        else
            MessagePopup("Error", "Loading Voltage Ramp Panel");
        saved(shot.name, std::filesystem::exists(file), file);
    }
    std::fflush(stdout);
    // The program's loop now runs with real timers; leave without the
    // scripted quit.
    std::_Exit(failures == 0 ? 0 : 1);
}

#endif
