/*
 * Runs the whole program inside a test and plays its operator. A launch clears the toolkit and
 * program state, starts dovirazMain on the program's thread and leaves it at the interface panel;
 * entering a choice there leads on to the main panel, whose controls the remaining calls press and
 * read. Panels, interfaceType and the live session are globals shared with the program, so a
 * harness stands for the one current run and not for an independent instance. Shutting down ends
 * that run before its arguments and environment are released.
 */
#include "app_harness.h"

#include "kvisa.h"
#include "sim_fixture.h"
#include "startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace apptest {

namespace {

constexpr int kShortTimeoutMs = 300;
constexpr int kHighestControlId = 200;

// Before main(), so the first toolkit start already sees them.
[[maybe_unused]] const bool kEnvironmentReady = [] {
    // The final 0 keeps a value that is already set, so the caller's environment can override
    // these defaults.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QRV_SIM", DVZ_TEST_QRV_SIM, 0);
    setenv("DOVIRAZ_PANELS", DVZ_TEST_PANELS, 0);
    return true;
}();

}  // namespace

// Scans ids upward from 1 and returns the lowest match. That leaves 0 free to mean "not found",
// which is also the answer for a control whose id lies above kHighestControlId.
int controlBoundTo(int panel, const std::string& callback) {
    for (int id = 1; id <= kHighestControlId; ++id)
        if (tk_test::callbackName(panel, id) == callback) return id;
    return 0;
}

std::unique_ptr<simtest::Sim> startSim(simtest::SimOptions options) {
    return std::make_unique<simtest::Sim>(std::move(options));
}

// The link decides options.pty and overwrites whatever the caller had put there.
std::unique_ptr<simtest::Sim> startSim(Link link, simtest::SimOptions options) {
    options.pty = link == Link::Serial;
    return startSim(std::move(options));
}

// A failed read gives "<no text>", so it cannot pass for an empty control. Trailing line ends are
// dropped in any mix: "12.5\r\n" becomes "12.5", while those inside the text stay.
std::string controlText(int panel, int control) {
    char buffer[1024];
    if (GetCtrlValText(panel, control, buffer, static_cast<int>(sizeof buffer)) < 0) return "<no text>";
    std::string text = buffer;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

std::vector<std::string> wire(std::initializer_list<std::string> lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(line + "\r");
    return out;
}

// The old value is copied before the change, because setenv or unsetenv may invalidate the pointer
// from getenv. had_ keeps "was unset" apart from "was empty". A null value removes the variable
// for the scope.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// Puts back what the constructor found, so scopes on the same variable must end in reverse order
// of their creation.
ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// One run of the program, on the program's thread as the real one runs
// (TkRunProgram); this thread plays the window's. Every operator action
// returns once the program is idle again, so tests read as a sequence.
struct AppHarness::Run {
    // Owns the characters that argv points into, so it must not change while the program runs.
    std::vector<std::string> argStrings;
    std::vector<char*> argv;
    // Held here so that the variable lasts exactly as long as the run that needs it.
    std::unique_ptr<ScopedEnv> serialDevice;

    void start(std::vector<std::string> args) {
        argStrings.push_back("doviraz");
        for (auto& a : args) argStrings.push_back(std::move(a));
        // Pointers are taken only after the last push_back, since growing the vector moves the
        // strings and would leave earlier pointers dangling.
        for (auto& a : argStrings) argv.push_back(a.data());
        // The terminating null is not part of argc: one argument gives argc 2 and three entries in
        // argv.
        argv.push_back(nullptr);
        // The lambda keeps this Run's address. The harness holds the Run by unique_ptr, so moving
        // the harness does not move the Run.
        tk_test::startProgram([this] { return dovirazMain(static_cast<int>(argStrings.size()), argv.data()); });
    }
};

AppHarness::AppHarness(std::unique_ptr<Run> run) : run_(std::move(run)) {}
AppHarness::AppHarness(AppHarness&&) noexcept = default;
AppHarness& AppHarness::operator=(AppHarness&& other) noexcept {
    if (this != &other) {
        shutDown();
        run_ = std::move(other.run_);
    }
    return *this;
}
AppHarness::~AppHarness() { shutDown(); }

AppHarness AppHarness::launch(std::vector<std::string> args) {
    // A clean program and toolkit for every run; the toolkit itself is
    // initialised once per process (by the first run) in scripted mode.
    tk_test::enableScriptedMode();
    tk_test::reset();
    tk_test::discardAllPanels();
    resetAppState();
    auto run = std::make_unique<Run>();
    run->start(std::move(args));
    return AppHarness(std::move(run));
}

AppHarness AppHarness::choose(const InterfaceChoice& choice) {
    AppHarness app = launch();
    app.enter(choice);
    return app;
}

AppHarness AppHarness::demo() { return choose({}); }

AppHarness AppHarness::lan(simtest::Sim& sim) {
    AppHarness app = choose({.choice = 3, .lanPort = sim.port(), .lanHost = "127.0.0.1"});
    // A failed assertion in enter only returns from enter, so the program may not be running here
    // and the timeout is then left alone.
    if (app.running()) app.setTimeout(kShortTimeoutMs);
    return app;
}

AppHarness AppHarness::serial(simtest::Sim& sim, int comPort) {
    if (sim.ptyPath().empty()) throw std::logic_error("AppHarness::serial needs a Sim started with pty");
    return serial(sim.ptyPath(), comPort);
}

AppHarness AppHarness::serial(const std::string& device, int comPort) {
    AppHarness app = launch();
    const std::string variable = "KORVEL_ASRL" + std::to_string(comPort);
    // Set while the program still waits at the interface panel, before the choice that uses it is
    // committed. Port 3 gives KORVEL_ASRL3.
    app.run_->serialDevice = std::make_unique<ScopedEnv>(variable.c_str(), device.c_str());
    app.enter({.choice = 2, .comPort = comPort, .lanPort = 0, .lanHost = ""});
    if (app.running()) app.setTimeout(kShortTimeoutMs);
    return app;
}

void AppHarness::enter(const InterfaceChoice& choice) {
    ASSERT_TRUE(running()) << "the program is not at the interface panel";
    ASSERT_EQ(tk_test::topPopup(), userIFPanel) << "the interface panel is not the top popup";
    // The inputs are typed in before the choice greys any of them out.
    SetCtrlVal(userIFPanel, 3, static_cast<short>(choice.gpibAddress));
    SetCtrlVal(userIFPanel, 5, static_cast<short>(choice.comPort));
    SetCtrlVal(userIFPanel, 4, choice.lanPort);
    ResetTextBox(userIFPanel, 7, choice.lanHost.c_str());
    EXPECT_TRUE(tk_test::commit(userIFPanel, 2, choice.choice));
    const int ok = controlBoundTo(userIFPanel, "userOk");
    ASSERT_NE(ok, 0) << "no OK button on the interface panel";
    ASSERT_TRUE(tk_test::commit(userIFPanel, ok));
}

bool AppHarness::running() const { return run_ && tk_test::programIdle(); }
bool AppHarness::finished() const { return run_ && tk_test::programFinished(); }
// Without a run, as after a move, the result is -2.
int AppHarness::exitCode() const { return run_ ? tk_test::programExitCode() : -2; }

// Stops at the first tick that could not be fired; with n of 0 it fires nothing and returns true.
bool AppHarness::tick(int n) {
    for (int i = 0; i < n; ++i)
        if (!tk_test::fireTick(mainPanel, MAIN_TIMER)) return false;
    return true;
}

std::string AppHarness::text(int control) const { return controlText(mainPanel, control); }

double AppHarness::value(int control) const {
    // This unlikely reading is what the caller sees if the call writes nothing.
    double v = -1e300;
    GetCtrlVal(mainPanel, control, &v);
    return v;
}

int AppHarness::intValue(int control) const {
    int v = -1;
    GetCtrlVal(mainPanel, control, &v);
    return v;
}

int AppHarness::attribute(int control, int attr) const {
    int v = -1;
    GetCtrlAttribute(mainPanel, control, attr, &v);
    return v;
}

double AppHarness::attributeDouble(int control, int attr) const {
    double v = -1e300;
    GetCtrlAttribute(mainPanel, control, attr, &v);
    return v;
}

bool AppHarness::commit(int control, double value) { return tk_test::commit(mainPanel, control, value); }
bool AppHarness::commit(int control, int value) { return tk_test::commit(mainPanel, control, value); }
bool AppHarness::press(int control) { return tk_test::commit(mainPanel, control); }

bool AppHarness::press(const std::string& callback) {
    const int control = controlBoundTo(mainPanel, callback);
    return control != 0 && press(control);
}

bool AppHarness::setMeasurements(bool on) {
    // The answer is supplied before the press, because press returns only when the program is idle
    // again, too late to answer a question raised on the way.
    tk_test::answerButton(on ? 1 : 2);
    return press("polling");
}

// Uses EXPECT rather than ASSERT because a fatal assertion cannot return from a function with a
// result; the exit code is returned even after a failure.
int AppHarness::quit() {
    EXPECT_TRUE(press("Quit")) << "Quit could not be pressed";
    EXPECT_TRUE(finished()) << "the program did not end after Quit";
    return exitCode();
}

void AppHarness::setTimeout(int ms) {
    // Instrument calls belong to the program's thread.
    tk_test::runOnProgram([ms] { viSetAttribute(liveSession(), VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(ms)); });
}

// The timeout belongs to the session, so a new session needs the short one again. True means the
// button was pressed, not that a session was opened.
bool AppHarness::reconnect() {
    if (!press(MAIN_RECONNECT)) return false;
    if (interfaceType != 0 && liveSession() != VI_NULL) setTimeout(kShortTimeoutMs);
    return true;
}

// Ends a run the test left open: Quit where it can be pressed, else every
// further loop of the program ends at once.
void AppHarness::shutDown() {
    if (!run_) return;
    if (!finished()) {
        // Quit sits on the main panel, so this path needs that panel to exist and the interface
        // choice to be over; popups are removed first.
        if (running() && mainPanel > 0 && tk_test::topPopup() != userIFPanel) {
            RemovePopup(1);
            press("Quit");
        } else if (running()) {
            interfaceType = 0;  // no session to open on the way out
        }
    }
    // The program must have stopped before the Run goes, as its thread uses argv and the serial
    // variable held there.
    tk_test::stopProgram();
    run_.reset();
}

}  // namespace apptest
