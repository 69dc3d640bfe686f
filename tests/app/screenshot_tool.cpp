// Screenshots of the running front panel: the real program in-process,
// scripted like the app tests, against qrv-sim for the live view.
//
//   dvz-screenshots <output folder>
//
// Run under a display (scripts/screenshots.sh uses xvfb-run); without one it
// renders offscreen.
#include "app_harness.h"
#include "reading_feed.h"
#include "sequence_dialog.h"
#include "strip_chart_test.h"
#include "traffic.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using apptest::AppHarness;

namespace {

std::string outDir;
int failures = 0;

void shoot(int panel, const char* name) {
    const std::string path = outDir + "/" + name;
    if (tk_test::grabPanel(panel, path)) {
        std::printf("%s\n", path.c_str());
    } else {
        std::fprintf(stderr, "dvz-screenshots: could not write %s\n", path.c_str());
        ++failures;
    }
}

// The program, once it is up; else the run ends with the failure.
AppHarness upOrThrow(AppHarness app, const char* failure) {
    if (!app.running()) throw std::runtime_error(failure);
    return app;
}

AppHarness liveAgainst(simtest::Sim& sim) {
    return upOrThrow(AppHarness::lan(sim), "the main panel did not come up against qrv-sim");
}

void interfacePanel() {
    auto app = upOrThrow(AppHarness::launch(), "the interface panel did not come up");
    shoot(userIFPanel, "app-interface.png");
    tk_test::commit(userIFPanel, 2, 2);
    shoot(userIFPanel, "app-interface-serial.png");
}

// The interface panel with GPIB chosen: board 0 being qrv-sim's adapter
// face, and with no adapter configured (nor a configuration file).
void gpibInterfacePanel() {
    simtest::SimOptions options;
    options.extraArgs = {"--prologix-port", "0"};
    auto sim = apptest::startSim(options);
    const std::string adapter = "prologix:127.0.0.1:" + std::to_string(sim->prologixPort());
    const struct {
        const char* setting;
        const char* file;
    } shots[] = {{adapter.c_str(), "app-interface-gpib.png"}, {nullptr, "app-interface-gpib-none.png"}};
    apptest::ScopedEnv noConfigFile("XDG_CONFIG_HOME", "/nonexistent/doviraz-screenshots");
    for (const auto& shot : shots) {
        apptest::ScopedEnv board("KORVEL_GPIB0", shot.setting);
        auto app = upOrThrow(AppHarness::launch(), "the interface panel did not come up");
        tk_test::commit(userIFPanel, 2, 1);
        shoot(userIFPanel, shot.file);
    }
}

void demoPanel() {
    auto app = upOrThrow(AppHarness::demo(), "the main panel did not come up in demonstration mode");
    app.commit(MAIN_VOLT, 12.5);
    app.tickCycle();
    shoot(mainPanel, "app-main-demo.png");
}

void livePanel() {
    auto sim = apptest::startSim();
    auto app = liveAgainst(*sim);
    app.commit(MAIN_VOLT, 12.5);
    app.commit(MAIN_CURR, 5.0);
    app.commit(MAIN_OUTPUT, 1);
    app.tickCycle();
    shoot(mainPanel, "app-main-live.png");

    app.setMeasurements(false);
    shoot(mainPanel, "app-main-live-readings-off.png");
    app.setMeasurements(true);

    setButtonArmed(mainPanel, MAIN_ABORT_TRIGGER, VAL_RED);
    setButtonArmed(mainPanel, MAIN_VOLT_CURR_TRIGGER, VAL_GREEN);
    sim->setLoad(1.0);
    app.tickCycle();
    shoot(mainPanel, "app-main-live-cc-armed.png");
}

// The supply falls silent while a typed voltage waits on it, then the
// operator presses Disconnect.
void outagePanel() {
    auto sim = apptest::startSim();
    auto app = liveAgainst(*sim);
    app.setTimeout(60000);
    app.tickCycle();
    sim->fault("SILENT");
    tk_test::commitNoWait(mainPanel, MAIN_VOLT, 12.5);
    tk_test::serveUntil([] { return tk_test::programWaiting(); });
    tk_test::refreshWaitIndicator();
    shoot(mainPanel, "app-main-live-waiting.png");
    tk_test::commitNoWait(mainPanel, MAIN_DISCONNECT);
    tk_test::waitForProgram();
    shoot(mainPanel, "app-main-live-lost.png");
}

// The strip chart through a voltage step and the change from CV to CC, at
// the timer's own pace (the chart's time axis is the real clock), in its
// 10 s window.
void chartPanel() {
    auto sim = apptest::startSim();
    auto app = liveAgainst(*sim);
    tk_test::chooseStripChartWindow(mainPanel, MAIN_CHART, 0);
    sim->setLoad(10.0);
    app.commit(MAIN_CURR, 2.0);
    app.commit(MAIN_VOLT, 5.0);
    app.commit(MAIN_OUTPUT, 1);
    const auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            app.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    run(25);
    app.commit(MAIN_VOLT, 12.5);  // 1.25 A into 10 ohm: still CV
    run(25);
    sim->setLoad(1.0);  // 12.5 A wanted, 2 A allowed: CC
    run(35);
    shoot(mainPanel, "app-main-chart.png");

    // A plan ahead of the readings (a step up to 8 V with the current limit
    // raised, then a ramp down), the cursor over the plot, and the window at
    // its smallest.
    const double now = chartClockSeconds();
    const StripPlanPoint plan[] = {
        {now, 2.0, 2.0}, {now + 1.0, 2.0, 2.0}, {now + 1.0, 8.0, 3.0}, {now + 2.0, 8.0, 3.0}, {now + 3.5, 1.0, 3.0}};
    SetStripChartPlan(mainPanel, MAIN_CHART, plan, 5);
    tk_test::hoverStripChart(mainPanel, MAIN_CHART, 0.4);
    shoot(mainPanel, "app-main-chart-plan.png");
    const tk_test::Rect smallest = tk_test::panelMinimumSize(mainPanel);
    tk_test::resizePanel(mainPanel, smallest.width, smallest.height);
    shoot(mainPanel, "app-main-chart-smallest.png");
}

// The Sequence dialog running the example profile against qrv-sim, its plan
// on the chart ahead of the readings, and the main panel behind it.
void sequenceDialog(const char* profilePath) {
    auto sim = apptest::startSim();
    auto app = liveAgainst(*sim);
    tk_test::chooseStripChartWindow(mainPanel, MAIN_CHART, 0);
    sim->setLoad(10.0);
    app.press("Sequence");
    const int panel = tk_test::topPopup();
    tk_test::commit(panel, SEQ_FILE, profilePath);
    tk_test::commit(panel, SEQ_LOAD);
    tk_test::commit(panel, SEQ_START);
    for (int i = 0; i < 45; ++i) {
        app.tick();
        tk_test::fireTick(panel, SEQ_TIMER);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    shoot(panel, "app-sequence.png");
    shoot(mainPanel, "app-sequence-chart.png");
    tk_test::commit(panel, SEQ_CLOSE);
}

// The traffic view over a live session: settings, a reading cycle, and one
// reading the supply left unanswered.
void trafficView() {
    auto sim = apptest::startSim();
    auto app = liveAgainst(*sim);
    app.press("TrafficView");
    app.commit(MAIN_VOLT, 12.5);
    app.commit(MAIN_CURR, 5.0);
    app.commit(MAIN_OUTPUT, 1);
    app.tickCycle();
    app.setTimeout(200);
    sim->fault("SILENT MATCH MEASURE:CURRENT?");
    app.tickCycle();
    sim->fault("NONE");
    app.tickCycle();
    tk_test::fireTick(::trafficPanel, TRAFFIC_TIMER);
    shoot(::trafficPanel, "app-traffic.png");
}

}  // namespace

int main(int argc, char* argv[]) {
    outDir = argc > 1 ? argv[1] : "screenshots";
    std::filesystem::create_directories(outDir);
    // Under a display, render as a person would see it there.
    if (std::getenv("DISPLAY") && !std::getenv("DVZ_SHOTS_OFFSCREEN")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    try {
        if (argc > 2 && std::string(argv[2]) == "chart") {
            chartPanel();
            return failures == 0 ? 0 : 1;
        }
        if (argc > 3 && std::string(argv[2]) == "sequence") {
            sequenceDialog(argv[3]);
            return failures == 0 ? 0 : 1;
        }
        if (argc > 2 && std::string(argv[2]) == "gpib") {
            gpibInterfacePanel();
            return failures == 0 ? 0 : 1;
        }
        interfacePanel();
        gpibInterfacePanel();
        demoPanel();
        livePanel();
        outagePanel();
        chartPanel();
        trafficView();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dvz-screenshots: %s\n", e.what());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
