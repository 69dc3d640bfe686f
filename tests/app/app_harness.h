// Runs the whole front panel in-process, headless and scripted, so a test
// reads like an operator's session:
//
//   auto app = AppHarness::demo();
//   app.tick(5);
//   EXPECT_EQ(app.text(MAIN_MEAS_VOLT), "0.00");
//
// The program (dovirazMain) runs on the program's thread, as it does for
// real, and the test's thread plays the window's. Each operator action
// (commits, ticks, popup answers) returns once the program has handled it and
// waits in its event loop again; quit() or the destructor presses Quit and
// lets the program return its exit code.
#ifndef DOVIRAZ_TESTS_APP_HARNESS_H
#define DOVIRAZ_TESTS_APP_HARNESS_H

#include "app_state.h"
#include "live_session.h"
#include "main_panel.h"
#include "toolkit.h"
#include "toolkit_test.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace apptest {

// Id of the control a panel file binds to `callback`, 0 if none.
int controlBoundTo(int panel, const std::string& callback);

// The links a live test can run over.
enum class Link {
    Lan,
    Serial
};
inline const char* linkName(Link link) { return link == Link::Lan ? "Lan" : "Serial"; }
inline void PrintTo(Link link, std::ostream* out) { *out << linkName(link); }

// What the operator enters on the interface panel.
struct InterfaceChoice {
    int choice = 0;  // 0 demonstration, 1 GPIB, 2 serial, 3 LAN socket
    int gpibAddress = 0;
    int comPort = 0;
    int lanPort = 0;
    std::string lanHost;
};

class AppHarness {
public:
    // Starts the program and stops at the interface panel (or wherever it
    // ended, if it ended before).
    static AppHarness launch(std::vector<std::string> args = {});
    // Starts the program, makes the choice and returns with the main panel
    // populated and its loop running. Live sessions get a short timeout so
    // a failing query costs little.
    static AppHarness demo();
    static AppHarness lan(simtest::Sim& sim);
    static AppHarness serial(simtest::Sim& sim, int comPort = 1);  // needs SimOptions::pty
    // Serial through `device` (a link to the simulator's pseudo-terminal, as
    // a udev name is to a USB adapter), so that a new simulator can take over.
    static AppHarness serial(const std::string& device, int comPort = 1);
    static AppHarness live(Link link, simtest::Sim& sim) { return link == Link::Lan ? lan(sim) : serial(sim); }
    static AppHarness choose(const InterfaceChoice& choice);

    AppHarness(AppHarness&&) noexcept;
    AppHarness& operator=(AppHarness&&) noexcept;
    ~AppHarness();

    // At the interface panel: enters the choice, presses OK and runs the
    // program until its next loop (the main panel) or its end.
    void enter(const InterfaceChoice& choice);

    bool running() const;   // inside an event loop of the program
    bool finished() const;  // dovirazMain has returned
    int exitCode() const;

    int panel() const { return mainPanel; }
    // Fires the main panel's timer n times; false if a tick was not delivered.
    bool tick(int n = 1);
    bool tickCycle() { return tick(5); }

    std::string text(int control) const;
    double value(int control) const;
    int intValue(int control) const;
    int attribute(int control, int attribute) const;
    double attributeDouble(int control, int attribute) const;
    bool dimmed(int control) const { return attribute(control, ATTR_DIMMED) != 0; }

    // Operator actions on the main panel.
    bool commit(int control, double value);
    bool commit(int control, int value);
    bool press(int control);
    bool press(const std::string& callback);  // the button bound to that callback
    // Presses the measurements button and answers its popup (1 On, 2 Off).
    bool setMeasurements(bool on);

    // Presses Quit and lets the program end; returns its exit code.
    int quit();

    // Session timeout in ms of the live session.
    void setTimeout(int ms);

    // The link state box, the waiting indicator, Disconnect and Reconnect.
    std::string linkText() const { return text(MAIN_LINK_STATE); }
    std::string waitText() const { return text(MAIN_WAIT); }
    bool disconnect() { return press(MAIN_DISCONNECT); }
    // Reconnects and gives the new session the tests' short timeout.
    bool reconnect();

private:
    struct Run;
    explicit AppHarness(std::unique_ptr<Run> run);
    void shutDown();
    std::unique_ptr<Run> run_;
};

// Starts qrv-sim on a free loopback port the system picks: one of its
// ephemeral ports, above 32767 on Linux, so every LAN run also shows that
// the interface panel takes the whole range of TCP ports.
std::unique_ptr<simtest::Sim> startSim(simtest::SimOptions options = {});
// The same, with the pseudo-terminal a serial run needs.
std::unique_ptr<simtest::Sim> startSim(Link link, simtest::SimOptions options = {});

// A test that starts the program live on LAN against its own qrv-sim, with
// the opening's lines already cleared from the simulator's log.
class LiveOnLan : public testing::Test {
protected:
    void SetUp() override {
        sim_ = startSim();
        app_ = std::make_unique<AppHarness>(AppHarness::lan(*sim_));
        ASSERT_TRUE(app_->running());
        sim_->clearLog();
    }

    std::unique_ptr<simtest::Sim> sim_;
    std::unique_ptr<AppHarness> app_;
};

// Text of a control on any panel as the box shows it: the toolkit shows no
// trailing line ends, which replies from the supply carry along.
std::string controlText(int panel, int control);

// Lines as the supply receives them from the program ("\r" ends each, on
// LAN from the driver, on serial from the I/O layer).
std::vector<std::string> wire(std::initializer_list<std::string> lines);

// Sets or removes an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace apptest

#endif
