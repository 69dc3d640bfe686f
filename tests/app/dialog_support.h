// Shared pieces of the dialog tests: the program started in demonstration
// mode or against qrv-sim, button colours read back as letters, and the
// command lines the supply received.
#ifndef DOVIRAZ_TESTS_DIALOG_SUPPORT_H
#define DOVIRAZ_TESTS_DIALOG_SUPPORT_H

#include "app_harness.h"
#include "callbacks.h"
#include "dialog_controls.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace dlgtest {

// A button's state as the operator sees it: 'B' blue face with a white
// label (idle), 'R' red with black, 'G' green with black, '?' anything else.
char buttonLook(int panel, int control);
// The looks of several buttons in the order given, e.g. "RBG".
std::string buttonLooks(int panel, std::initializer_list<int> controls);
// The main panel's abort (13), ramp trigger (14) and trigger (15) buttons.
std::string triggerButtons();

// The lines the supply received, without the status-byte and error-queue
// reads that follow every command.
std::vector<std::string> commands(const std::vector<std::string>& log);

// Calls a callback as the toolkit would on a commit and returns its result.
int commitTo(CtrlCallbackPtr callback, int panel, int control);

// The last popup shown, or an empty one.
tk_test::Popup lastPopup();

class DemoDialog : public testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<apptest::AppHarness>(apptest::AppHarness::demo());
        ASSERT_TRUE(app_->running());
    }
    std::unique_ptr<apptest::AppHarness> app_;
};

class LiveDialog : public testing::Test {
protected:
    void SetUp() override {
        sim_ = apptest::startSim();
        app_ = std::make_unique<apptest::AppHarness>(apptest::AppHarness::lan(*sim_));
        ASSERT_TRUE(app_->running());
        sim_->clearLog();
    }
    std::unique_ptr<simtest::Sim> sim_;
    std::unique_ptr<apptest::AppHarness> app_;
};

// Runs the test in a fresh temporary working directory, whose panels/ folder
// and DOVIRAZ_PANELS hold every panel file except `missing`, so that
// LoadPanel cannot find that one anywhere it looks first.
class PanelFilesWithout {
public:
    explicit PanelFilesWithout(const std::string& missing);
    ~PanelFilesWithout();
    PanelFilesWithout(const PanelFilesWithout&) = delete;
    PanelFilesWithout& operator=(const PanelFilesWithout&) = delete;

private:
    std::filesystem::path dir_;
    std::filesystem::path oldCwd_;
    std::unique_ptr<apptest::ScopedEnv> env_;
};

}  // namespace dlgtest

#endif
