/*
 * Turns button colours into letters that compare as one string, strips the polling lines from a
 * supply log, calls callbacks directly and hides one panel file from the program. The colour
 * helpers build on each other, from a single button to the main panel's three. Hiding a panel file
 * changes the working directory and the environment of the whole process, and both stay changed
 * for the lifetime of the object.
 */
#include "dialog_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

namespace dlgtest {

char buttonLook(int panel, int control) {
    int face = -1, label = -1;
    GetCtrlAttribute(panel, control, ATTR_CMD_BUTTON_COLOR, &face);
    GetCtrlAttribute(panel, control, ATTR_LABEL_COLOR, &label);
    if (face == VAL_BLUE && label == VAL_WHITE) return 'B';
    if (face == VAL_RED && label == VAL_BLACK) return 'R';
    if (face == VAL_GREEN && label == VAL_BLACK) return 'G';
    return '?';
}

std::string buttonLooks(int panel, std::initializer_list<int> controls) {
    std::string looks;
    for (int control : controls) looks += buttonLook(panel, control);
    return looks;
}

std::string triggerButtons() {
    return buttonLooks(mainPanel, {MAIN_ABORT_TRIGGER, MAIN_RAMP_TRIGGER, MAIN_VOLT_CURR_TRIGGER});
}

std::vector<std::string> commands(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    // The match is exact, carriage return included, so a polling line with another ending stays in
    // the result.
    for (const std::string& line : log)
        if (line != "*STB?\r" && line != "SYSTEM:ERROR?\r") out.push_back(line);
    return out;
}

int commitTo(CtrlCallbackPtr callback, int panel, int control) {
    return callback(panel, control, EVENT_COMMIT, nullptr, 0, 0);
}

tk_test::Popup lastPopup() { return tk_test::popups().empty() ? tk_test::Popup{} : tk_test::popups().back(); }

PanelFilesWithout::PanelFilesWithout(const std::string& missing) {
    const char* source = std::getenv("DOVIRAZ_PANELS");
    if (!source) throw std::runtime_error("DOVIRAZ_PANELS is not set");
    char name[] = "/tmp/dvz-dialog-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("no temporary folder");
    dir_ = name;
    fs::create_directory(dir_ / "panels");
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.path().filename() != missing) fs::copy_file(entry.path(), dir_ / "panels" / entry.path().filename());
    oldCwd_ = fs::current_path();
    fs::current_path(dir_);
    env_ = std::make_unique<apptest::ScopedEnv>("DOVIRAZ_PANELS", (dir_ / "panels").c_str());
}

PanelFilesWithout::~PanelFilesWithout() {
    env_.reset();
    std::error_code ec;
    // The folder is left before it is deleted, and the error codes keep a failed cleanup from
    // throwing out of the destructor.
    fs::current_path(oldCwd_, ec);
    fs::remove_all(dir_, ec);
}

}  // namespace dlgtest
