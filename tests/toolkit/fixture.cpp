/*
 * Turns every toolkit callback into an entry in one list that tests can compare. A single
 * function, record, is registered under all the names in kNames; it appends to events() and then
 * runs the onEvent hook. SetUp registers the names, then empties the toolkit, the list and the
 * hook, so each test starts from the same state. Tests load the sample panel on their own thread
 * with loadSample, or let startSampleProgram load it on a program thread, which has to be stopped
 * before the shared cleanup.
 */
#include "fixture.h"

#include <set>

std::function<void(const Event&)> onEvent;

std::vector<Event>& events() {
    static std::vector<Event> list;
    return list;
}

namespace {

// The event is stored before the hook runs, so the hook finds it in events(). The hook gets a
// local copy, which stays valid even if it clears the list or discards the panel.
int record(int panel, int control, int event, void*, int, int) {
    const Event e{panel, control, event};
    events().push_back(e);
    if (onEvent) onEvent(e);
    return 0;
}

// The names the application registers, plus the sample panel's two.
const char* const kNames[] = {
    "onCommit",
    "onTick",
    "userIF",
    "userOk",
    "ProgramVolt",
    "ProgramCurr",
    "ProgramOVP",
    "Output",
    "average",
    "Timer",
    "AbortTrigger",
    "RampTrig",
    "TrigVoltCurr",
    "PowerOn",
    "PrgmLimits",
    "TrigVoltSetup",
    "TrigCurrSetup",
    "RampVoltSetup",
    "RampCurrSetup",
    "Pulse",
    "EventEnable",
    "InstrReset",
    "Quit",
    "polling",
    "Disconnect",
    "Reconnect",
    "LogReadings",
    "VoltRampVolt",
    "VoltRampTime",
    "VoltRampTrig",
    "VoltRampOk",
    "VoltRampCancel",
    "CurrRampCurr",
    "CurrRampTime",
    "CurrRampTrigEnable",
    "CurrRampOk",
    "CurrRampCancel",
    "pulseVoltLevel1",
    "pulseVoltLevel2",
    "pulseTime",
    "PulseStart",
    "PulseQuit",
    "PulseTimer",
    "PwrOnVolt",
    "PwrOnCurr",
    "PwrOnOvp",
    "PwrOnOk",
    "PwrOnCancel",
    "SoftVoltLimit",
    "SoftCurrLimit",
    "SoftOk",
    "SoftCancel",
    "eventNorm",
    "eventVolt",
    "eventCurr",
    "protDelay",
    "eventQuit",
    "TrafficView",
    "TrafficTimer",
    "TrafficFilter",
    "TrafficPause",
    "TrafficClear",
    "TrafficSave",
    "TrafficClose",
    "Sequence",
    "SeqLoad",
    "SeqStart",
    "SeqPause",
    "SeqStop",
    "SeqClose",
    "SeqTimer",
};

// Registration happens once per process, so it has to survive the reset() that SetUp calls
// afterwards. If it fails, ASSERT_EQ returns before done is set, and the next test tries again.
void registerAll() {
    static bool done = false;
    if (done) return;
    std::vector<TkCallbackEntry> table;
    for (const char* name : kNames) table.push_back({name, record});
    ASSERT_EQ(RegisterCallbacks(table.data(), static_cast<int>(table.size())), 0);
    done = true;
}

}  // namespace

std::string fixturePath(const std::string& name) { return std::string(TK_FIXTURE_DIR) + "/" + name; }
std::string panelPath(const std::string& name) { return std::string(TK_PANEL_DIR) + "/" + name; }

void ToolkitTest::SetUp() {
    registerAll();
    tk_test::discardAllPanels();
    tk_test::reset();
    events().clear();
    onEvent = nullptr;
}

void ToolkitTest::TearDown() {
    // The hook goes first: its lambda may refer to locals of the test body, which has already
    // returned.
    onEvent = nullptr;
    tk_test::discardAllPanels();
    tk_test::reset();
}

void SampleProgramTest::startSampleProgram(const std::function<void(int panel)>& prepare) {
    // prepare is captured by value because the program may run it after the caller's function
    // object is gone. A failed load ends the program with -1.
    tk_test::startProgram([this, prepare] {
        panel_ = LoadPanel(0, fixturePath("sample.uir").c_str(), 1);
        if (panel_ < 0) return -1;
        if (prepare) prepare(panel_);
        DisplayPanel(panel_);
        return RunUserInterface();
    });
    ASSERT_TRUE(tk_test::programIdle());
}

void SampleProgramTest::TearDown() {
    // The program uses panel_ and its loaded panel, so it must stop before the base class discards
    // the panels.
    tk_test::stopProgram();
    ToolkitTest::TearDown();
}

int ToolkitTest::loadSample() {
    const int panel = LoadPanel(0, fixturePath("sample.uir").c_str(), 1);
    // ASSERT_GT cannot be used in a function that returns a value, so after a failure the bad id
    // still goes back to the test.
    EXPECT_GT(panel, 0);
    return panel;
}
