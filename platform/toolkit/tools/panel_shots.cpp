// Renders every panel file of a folder to PNG with stand-in callbacks, and
// the main panel with each dialog over it, so layouts can be looked at
// without the application. Usage: panel-shots <panels dir> <output dir>
#include "toolkit.h"
#include "toolkit_test.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bound to every collected callback name; it drops the event and returns 0, so a panel's controls
// have something to call without the application.
int ignore(int, int, int, void*, int, int) { return 0; }

// Finds the names by plain text search rather than by parsing the XML. The set drops repeats
// within one file; a file that cannot be opened reads as empty text and yields no names.
std::set<std::string> callbackNames(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    const std::string property = "<property name=\"callback\"", open = "<string>", close = "</string>";
    std::set<std::string> names;
    for (size_t at = xml.find(property); at != std::string::npos; at = xml.find(property, at + 1)) {
        const size_t start = xml.find(open, at), end = xml.find(close, at);
        // Skips a property with no string element after it. The end < start test also protects the
        // unsigned length below from wrapping round. For "<string>onQuit</string>" with start 0,
        // end is 14 and the length is 14 - 0 - 8 = 6.
        if (start == std::string::npos || end == std::string::npos || end < start) continue;
        const std::string name = xml.substr(start + open.size(), end - start - open.size());
        if (!name.empty()) names.insert(name);
    }
    return names;
}

// What the application shows after start-up in demonstration mode.
void fillMainPanel(int p) {
    SetCtrlVal(p, 25, "12.00");
    SetCtrlVal(p, 27, "1.50");
    SetCtrlVal(p, 21, "Valdring, QRV100-150, SN123456, 1.01, 1.01");
    SetCtrlVal(p, 22, "Driver: Rev 1.01, 10/2001, CVI 6.0 Firmware: 1.01");
    SetCtrlVal(p, 23, "0, No Error");
    SetCtrlVal(p, 24, "00");
    SetCtrlVal(p, 17, "100.00");
    SetCtrlVal(p, 18, "150.00");
    for (int id : {19, 26, 28}) SetCtrlAttribute(p, id, ATTR_ON_COLOR, VAL_GREEN);
    for (int id : {2, 3, 4}) SetCtrlAttribute(p, id, ATTR_SHOW_INCDEC_ARROWS, 0);
    for (int id : {5, 9, 13, 10, 6, 14, 7, 11, 15, 8, 16, 12, 20}) {
        SetCtrlAttribute(p, id, ATTR_CMD_BUTTON_COLOR, VAL_BLUE);
        SetCtrlAttribute(p, id, ATTR_LABEL_COLOR, VAL_WHITE);
    }
    // Maxima go in before the values, so each value is within its range when written: 12.0 under
    // 100.0, 150.0 equal to its maximum, 105.0 under 110.0.
    SetCtrlAttribute(p, 2, ATTR_MAX_VALUE, 100.0);
    SetCtrlAttribute(p, 3, ATTR_MAX_VALUE, 150.0);
    SetCtrlAttribute(p, 4, ATTR_MAX_VALUE, 110.0);
    SetCtrlVal(p, 2, 12.0);
    SetCtrlVal(p, 3, 150.0);
    SetCtrlVal(p, 4, 105.0);
    SetCtrlVal(p, 19, 1);
    SetCtrlVal(p, 26, 1);
    SetCtrlVal(p, 30, 1);
}

// The button ids differ from dialog to dialog, so the caller passes them: 5 and 6 for the ramps, 4
// and 5 for Softlimit.
void styleDialog(int p, const std::vector<int>& buttons) {
    for (int id : buttons) {
        SetCtrlAttribute(p, id, ATTR_CMD_BUTTON_COLOR, VAL_BLUE);
        SetCtrlAttribute(p, id, ATTR_LABEL_COLOR, VAL_WHITE);
    }
}

}  // namespace

// Exits with 2 for wrong arguments, and with 1 when the toolkit does not start or a panel could
// not be loaded or grabbed. A failed picture is only counted, so the remaining ones are still
// made.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <panels dir> <output dir>\n", argv[0]);
        return 2;
    }
    const fs::path panels = fs::absolute(argv[1]), out = fs::absolute(argv[2]);
    fs::create_directories(out);
    tk_test::enableScriptedMode();
    if (!InitCVIRTEEx(0, argv, nullptr)) return 1;

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(panels))
        if (entry.path().extension() == ".uir") files.push_back(entry.path());
    // Directory iteration has no defined order; sorting gives the same sequence of pictures and
    // printed paths on each run.
    std::sort(files.begin(), files.end());

    // The table below keeps pointers into these strings, so the vector must be complete before the
    // first c_str() is taken and must not change afterwards: growing it would move the strings. A
    // name used in two files appears twice, but both entries lead to the same function.
    std::vector<std::string> names;
    for (const auto& file : files)
        for (const std::string& name : callbackNames(file)) names.push_back(name);
    std::vector<TkCallbackEntry> table;
    for (const std::string& name : names) table.push_back({name.c_str(), ignore});
    RegisterCallbacks(table.data(), static_cast<int>(table.size()));

    int failures = 0;
    const fs::path mainFile = panels / "DOVIRAZ.uir";
    // A folder without the main panel is accepted: -1 only leaves out the pictures that need it,
    // and the dialogs are still rendered alone. If the file exists but does not load, the loop
    // over the files counts the failure.
    const int mainPanel = fs::exists(mainFile) ? LoadPanel(0, mainFile.c_str(), 1) : -1;
    if (mainPanel > 0) {
        fillMainPanel(mainPanel);
        DisplayPanel(mainPanel);
    }
    if (mainPanel > 0) {
        // The states an operator meets later: output off, readings off, a
        // triggered value and a ramp waiting, current regulation.
        SetCtrlVal(mainPanel, 19, 0);
        SetCtrlVal(mainPanel, 26, 0);
        SetCtrlVal(mainPanel, 28, 1);
        SetCtrlAttribute(mainPanel, 25, ATTR_DIMMED, 1);
        SetCtrlAttribute(mainPanel, 27, ATTR_DIMMED, 1);
        SetCtrlAttribute(mainPanel, 13, ATTR_CMD_BUTTON_COLOR, VAL_RED);
        for (int id : {14, 15}) SetCtrlAttribute(mainPanel, id, ATTR_CMD_BUTTON_COLOR, VAL_GREEN);
        for (int id : {13, 14, 15}) SetCtrlAttribute(mainPanel, id, ATTR_LABEL_COLOR, VAL_BLACK);
        const std::string png = (out / "DOVIRAZ-armed.png").string();
        if (!tk_test::grabPanel(mainPanel, png)) ++failures;
        std::printf("%s\n", png.c_str());
        // Puts back the start-up look for the plain picture taken in the loop. fillMainPanel
        // resets the button colours and the values of 19 and 26, but touches neither the dimming
        // of 25 and 27 nor the value of 28, so those are undone by hand.
        fillMainPanel(mainPanel);
        SetCtrlAttribute(mainPanel, 25, ATTR_DIMMED, 0);
        SetCtrlAttribute(mainPanel, 27, ATTR_DIMMED, 0);
        SetCtrlVal(mainPanel, 28, 0);
    }
    for (const auto& file : files) {
        const std::string stem = file.stem().string();
        // The main panel is already loaded and filled, so its handle is reused. The paths compare
        // equal because both are built from the same absolute folder.
        const int p = file == mainFile ? mainPanel : LoadPanel(0, file.c_str(), 1);
        if (p <= 0) {
            ++failures;
            continue;
        }
        if (stem == "UserIF") SetCtrlAttribute(p, 2, ATTR_TEXT_BGCOLOR, VAL_RED);
        if (stem == "VoltRamp" || stem == "CurrRamp" || stem == "PowerON" || stem == "Pulse") styleDialog(p, {5, 6});
        if (stem == "VoltRamp" || stem == "CurrRamp") {
            SetCtrlAttribute(p, 4, ATTR_SWITCH_ON_COLOR, VAL_RED);
            // One ramp dialog is drawn with the switch on and the other with it off, so both
            // positions get a picture.
            SetCtrlVal(p, 4, stem == "VoltRamp" ? 1 : 0);
        }
        if (stem == "Softlimit") styleDialog(p, {4, 5});
        if (stem == "EventStatus") {
            styleDialog(p, {3, 4});
            SetCtrlAttribute(p, 2, ATTR_CMD_BUTTON_COLOR, VAL_GREEN);
            SetCtrlAttribute(p, 2, ATTR_LABEL_COLOR, VAL_BLACK);
            for (int id = 6; id <= 11; ++id) SetCtrlVal(p, id, "00");
        }
        const std::string png = (out / (stem + ".png")).string();
        if (!tk_test::grabPanel(p, png)) ++failures;
        std::printf("%s\n", png.c_str());
        if (p != mainPanel && mainPanel > 0) {
            // grabPanel on the main panel includes a popup lying over it. The popup is removed
            // again before the next file, or the next dialog would be drawn on top of this one.
            InstallPopup(p);
            const std::string over = (out / ("DOVIRAZ-with-" + stem + ".png")).string();
            if (!tk_test::grabPanel(mainPanel, over)) ++failures;
            std::printf("%s\n", over.c_str());
            RemovePopup(1);
        }
    }
    return failures == 0 ? 0 : 1;
}
