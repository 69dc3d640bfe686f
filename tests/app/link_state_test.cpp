// The link state on the main panel: each fault puts the panel in the state
// that belongs to it; Disconnect ends a wait at once; a lost link sends
// nothing and says why; Reconnect brings the readings back without a restart.
#include "app_harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

using apptest::AppHarness;
using apptest::Link;

namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string resourceText(Link link, const simtest::Sim& sim) {
    return link == Link::Lan ? "LAN 127.0.0.1:" + std::to_string(sim.port()) : "serial ASRL1::INSTR";
}

bool anyLineStartsWith(const std::vector<std::string>& log, const std::string& prefix) {
    for (const std::string& line : log)
        if (startsWith(line, prefix)) return true;
    return false;
}

const std::string kNotSent = "Not sent: the link is lost";

}  // namespace

TEST(LinkState, DemonstrationModeShowsItsOwnState) {
    auto app = AppHarness::demo();
    EXPECT_EQ(app.linkText(), "Demonstration: no supply attached");
    EXPECT_TRUE(app.dimmed(MAIN_DISCONNECT));
    EXPECT_TRUE(app.dimmed(MAIN_RECONNECT));
}

struct FaultCase {
    const char* what;
    Link link;
    std::function<void(simtest::Sim&)> fault;
    const char* state;   // how the state box begins
    const char* reason;  // what it says about the cause ("" for none)
};

TEST(LinkState, EachFaultShowsTheStateItCauses) {
    const FaultCase cases[] = {
        {"silence on LAN", Link::Lan, [](simtest::Sim& s) { s.fault("SILENT"); },
         "Not responding: ", "(timed out; still trying)"},
        {"silence on serial", Link::Serial, [](simtest::Sim& s) { s.fault("SILENT"); },
         "Not responding: ", "(timed out; still trying)"},
        {"hang-up", Link::Lan, [](simtest::Sim& s) { s.fault("DROP"); }, "Lost: ", "(closed by the supply)"},
        {"killed simulator on LAN", Link::Lan, [](simtest::Sim& s) { s.kill(); }, "Lost: ", "(closed by the supply)"},
        {"pseudo-terminal closed", Link::Serial, [](simtest::Sim& s) { s.kill(); }, "Lost: ", "(serial device gone)"},
    };
    // The line's colour tells the state too, one colour for each.
    const auto linkColour = [] {
        int colour = -1;
        GetCtrlAttribute(mainPanel, MAIN_LINK_STATE, ATTR_TEXT_BGCOLOR, &colour);
        return colour;
    };
    std::map<std::string, std::set<int>> colours;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto sim = apptest::startSim(c.link);
        auto app = AppHarness::live(c.link, *sim);
        ASSERT_TRUE(app.running());
        const std::string resource = resourceText(c.link, *sim);
        EXPECT_EQ(app.linkText(), "Connected: " + resource);
        colours["Connected"].insert(linkColour());
        EXPECT_TRUE(app.dimmed(MAIN_RECONNECT));
        EXPECT_FALSE(app.dimmed(MAIN_DISCONNECT));

        c.fault(*sim);
        ASSERT_TRUE(app.tick());
        const std::string state = app.linkText();
        EXPECT_TRUE(startsWith(state, std::string(c.state) + resource)) << state;
        EXPECT_TRUE(contains(state, c.reason)) << state;
        EXPECT_FALSE(app.dimmed(MAIN_RECONNECT));
        colours[c.state].insert(linkColour());

        if (startsWith(c.state, "Lost")) {
            // Readings stop where they are; commands are not sent and say so.
            const int step = readingStep;
            ASSERT_TRUE(app.tick(3));
            EXPECT_EQ(readingStep, step);
            EXPECT_TRUE(app.dimmed(MAIN_DISCONNECT));
            const double programmed = voltSetting;
            ASSERT_TRUE(app.commit(MAIN_VOLT, programmed + 5.0));
            EXPECT_EQ(app.text(MAIN_ERROR), kNotSent);
            // What was not sent is not shown as programmed.
            EXPECT_DOUBLE_EQ(voltSetting, programmed);
            EXPECT_DOUBLE_EQ(app.value(MAIN_VOLT), programmed);
        } else {
            // A supply that answers again is connected again, by itself.
            sim->fault("NONE");
            ASSERT_TRUE(app.tick());
            EXPECT_EQ(app.linkText(), "Connected: " + resource);
            EXPECT_EQ(colours["Connected"].count(linkColour()), 1u);
        }
    }
    std::set<int> distinct;
    for (const auto& [state, seen] : colours) {
        EXPECT_EQ(seen.size(), 1u) << state;
        distinct.insert(seen.begin(), seen.end());
    }
    EXPECT_EQ(distinct.size(), 3u);
}

TEST(LinkState, ALostLinkSendsNothingToASupplyThatIsStillThere) {
    auto sim = apptest::startSim(Link::Lan);
    auto app = AppHarness::lan(*sim);
    ASSERT_TRUE(app.running());
    sim->fault("DROP");
    ASSERT_TRUE(app.tick());
    ASSERT_TRUE(startsWith(app.linkText(), "Lost: "));
    sim->clearLog();
    ASSERT_TRUE(app.commit(MAIN_VOLT, 5.0));
    ASSERT_TRUE(app.press("InstrReset"));
    EXPECT_TRUE(sim->log().empty());
    EXPECT_EQ(app.text(MAIN_ERROR), kNotSent);
}

class LinkStates : public testing::TestWithParam<Link> {};

TEST_P(LinkStates, DisconnectEndsTheWaitAtOnceAndInputMadeMeanwhileIsRefusedInOrder) {
    auto sim = apptest::startSim(GetParam());
    auto app = AppHarness::live(GetParam(), *sim);
    ASSERT_TRUE(app.running());
    // Only Disconnect can end these waits: the session's timeout is long.
    app.setTimeout(60000);
    sim->fault("SILENT");
    sim->clearLog();

    ASSERT_TRUE(tk_test::commitNoWait(app.panel(), MAIN_VOLT, 5.0));
    tk_test::serveUntil([] { return tk_test::programWaiting(); });
    tk_test::refreshWaitIndicator();
    EXPECT_TRUE(startsWith(app.waitText(), "Waiting for the supply\u2026 ")) << app.waitText();
    EXPECT_FALSE(tk_test::fireTickNoWait(app.panel(), MAIN_TIMER)) << "no tick piles up behind the wait";

    ASSERT_TRUE(tk_test::commitNoWait(app.panel(), MAIN_CURR, 2.0));
    ASSERT_TRUE(tk_test::commitNoWait(app.panel(), MAIN_DISCONNECT));
    tk_test::waitForProgram();

    EXPECT_TRUE(contains(app.linkText(), "(disconnected)")) << app.linkText();
    EXPECT_EQ(app.waitText(), "");
    // The current typed during the wait reached its callback after the link
    // was lost: not sent, so neither kept as programmed nor left in the entry.
    EXPECT_NE(currSetting, 2.0);
    EXPECT_DOUBLE_EQ(app.value(MAIN_CURR), currSetting);
    EXPECT_EQ(app.text(MAIN_ERROR), kNotSent);
    EXPECT_FALSE(anyLineStartsWith(sim->log(), "SOURCE:CURRENT")) << "nothing went out after the Disconnect";
    EXPECT_EQ(liveSession(), VI_NULL) << "the session is closed";
}

TEST_P(LinkStates, AWaitOnASilentSupplyGreysTheReadoutsAndCountsFromItsLastAnswer) {
    auto sim = apptest::startSim(GetParam());
    auto app = AppHarness::live(GetParam(), *sim);
    ASSERT_TRUE(app.running());
    const int readouts[] = {MAIN_MEAS_VOLT, MAIN_MEAS_CURR, MAIN_CV_LAMP, MAIN_CC_LAMP};
    ASSERT_TRUE(app.tickCycle());
    for (int id : readouts) EXPECT_FALSE(tk_test::shownGreyed(app.panel(), id)) << id;

    // The first wait on a supply that fell silent: the readouts are greyed
    // while it lasts, not only once it has timed out.
    // Each wait is looked at once its query has reached the supply, so the
    // program is in the read and not between two toolkit calls.
    const auto queryArrived = [&] {
        for (const std::string& line : sim->log())
            if (line.find('?') != std::string::npos) return tk_test::programWaiting();
        return false;
    };
    app.setTimeout(3000);
    sim->fault("SILENT");
    sim->clearLog();
    ASSERT_TRUE(tk_test::commitNoWait(app.panel(), MAIN_VOLT, 5.0));
    tk_test::serveUntil(queryArrived);
    tk_test::refreshWaitIndicator();
    for (int id : readouts) EXPECT_TRUE(tk_test::shownGreyed(app.panel(), id)) << id;
    tk_test::waitForProgram();
    ASSERT_TRUE(startsWith(app.linkText(), "Not responding")) << app.linkText();

    // The next retry has only just begun, but the supply has been silent for
    // at least the timeout above: the count says so.
    app.setTimeout(60000);
    sim->clearLog();
    ASSERT_TRUE(tk_test::commitNoWait(app.panel(), MAIN_CURR, 2.0));
    tk_test::serveUntil(queryArrived);
    tk_test::refreshWaitIndicator();
    const std::string prefix = "Waiting for the supply\u2026 ";
    const std::string text = app.waitText();
    ASSERT_TRUE(startsWith(text, prefix)) << text;
    EXPECT_GE(std::stol(text.substr(prefix.size())), 1L) << text;

    ASSERT_TRUE(tk_test::commitNoWait(app.panel(), MAIN_DISCONNECT));
    tk_test::waitForProgram();
}

TEST_P(LinkStates, ReconnectReadsTheSettingsBackAndTheReadingsResume) {
    // The serial device is reached through a link that the new simulator's
    // pseudo-terminal takes over, as a udev name follows a replugged adapter.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("dvz-link-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path device = dir / "ttyQRV";
    auto pointDeviceAt = [&](const simtest::Sim& s) {
        const std::filesystem::path fresh = dir / "ttyQRV.new";
        std::filesystem::remove(fresh);
        std::filesystem::create_symlink(s.ptyPath(), fresh);
        std::filesystem::rename(fresh, device);
    };

    auto sim = apptest::startSim(GetParam());
    if (GetParam() == Link::Serial) pointDeviceAt(*sim);
    auto app = GetParam() == Link::Lan ? AppHarness::lan(*sim) : AppHarness::serial(device.string());
    ASSERT_TRUE(app.running());
    const std::string resource = resourceText(GetParam(), *sim);
    const int port = sim->port();
    sim->kill();
    ASSERT_TRUE(app.tick());
    ASSERT_TRUE(startsWith(app.linkText(), "Lost: ")) << app.linkText();

    // While it is still away, Reconnect says why it failed.
    ASSERT_TRUE(app.reconnect());
    EXPECT_TRUE(contains(app.linkText(), "(reconnect failed: ")) << app.linkText();
    EXPECT_FALSE(app.dimmed(MAIN_RECONNECT));

    // The supply comes back (at the same address), set to 7.5 V meanwhile.
    simtest::SimOptions options;
    options.pty = GetParam() == Link::Serial;
    if (GetParam() == Link::Lan) options.extraArgs = {"--port", std::to_string(port)};
    sim = std::make_unique<simtest::Sim>(options);
    if (GetParam() == Link::Serial) pointDeviceAt(*sim);
    sim->control("SOURCE:VOLTAGE 7.5");

    ASSERT_TRUE(app.reconnect());
    EXPECT_EQ(app.linkText(), "Connected: " + resource);
    EXPECT_DOUBLE_EQ(app.value(MAIN_VOLT), 7.5);
    EXPECT_TRUE(app.dimmed(MAIN_RECONNECT));
    ResetTextBox(app.panel(), MAIN_MEAS_VOLT, "stale");
    ASSERT_TRUE(app.tickCycle());
    EXPECT_NE(app.text(MAIN_MEAS_VOLT), "stale");
    EXPECT_NE(app.text(MAIN_MEAS_VOLT), "0.0") << "a reading, not the failure text";
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkStates, testing::Values(Link::Lan, Link::Serial),
                         [](const testing::TestParamInfo<Link>& info) { return apptest::linkName(info.param); });
