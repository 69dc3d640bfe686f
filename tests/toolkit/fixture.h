// Shared test fixture: recording callbacks under every name the panel files
// use, a clean toolkit before each test, and the sample panel's control ids.
#ifndef DOVIRAZ_TESTS_TOOLKIT_FIXTURE_H
#define DOVIRAZ_TESTS_TOOLKIT_FIXTURE_H

#include "toolkit.h"
#include "toolkit_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct Event {
    int panel;
    int control;
    int event;
    bool operator==(const Event& o) const { return panel == o.panel && control == o.control && event == o.event; }
};

// Every callback event seen, in order.
std::vector<Event>& events();
// Runs inside each recorded callback, after recording: lets a test act as
// the application would (quit the loop, install a popup...).
extern std::function<void(const Event&)> onEvent;

// Controls of fixtures/sample.uir.
namespace sample {
enum : int {
    Real = 2,     // QDoubleSpinBox 0..10, 3 decimals, 1.5
    Integer = 3,  // QSpinBox 0..100, 5
    Ring = 4,     // QComboBox: "zero", "one", "two"
    Text = 5,     // editable QLineEdit, "hello"
    Button = 6,
    Switch = 7,  // checkable QPushButton
    Lamp = 8,
    Timer = 9,  // 0.5 s, running
    Decoration = 10,
    StoppedTimer = 11,  // 2 s, stopped
    MultiLine = 12,     // QPlainTextEdit
    DimmedButton = 13,
    SilentButton = 14,  // no callback
    CheckSwitch = 15,   // QCheckBox
};
}  // namespace sample

std::string fixturePath(const std::string& name);
std::string panelPath(const std::string& name);

class ToolkitTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    int loadSample();
};

// The sample panel shown by a program on a thread of its own, as the real
// program runs: `prepare` runs there once the panel is loaded, before it
// shows. The program is stopped at the end of the test.
class SampleProgramTest : public ToolkitTest {
protected:
    void startSampleProgram(const std::function<void(int panel)>& prepare = nullptr);
    void TearDown() override;

    int panel_ = 0;
};

#endif
