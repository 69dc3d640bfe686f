// The GPIB choice through a Prologix-compatible adapter (qrv-sim's adapter
// face): what the interface panel says of board 0, a live start through it,
// and what the operator is told when it cannot open.
#include "app_harness.h"
#include "interface_panel.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using apptest::AppHarness;
using apptest::ScopedEnv;

namespace {

// Board 0 as a test sets it: named by KORVEL_GPIB0 or not at all, and never
// by a configuration file of the user running the tests.
class GpibBoardZero {
public:
    // An empty setting is passed on as a null pointer, which stands for a variable that is not set
    // at all. The app reads its environment from here, so each test builds this object before it
    // starts the app.
    explicit GpibBoardZero(const std::string& setting)
        : config_(makeEmptyFolder()),
          xdg_("XDG_CONFIG_HOME", config_.c_str()),
          board_("KORVEL_GPIB0", setting.empty() ? nullptr : setting.c_str()) {}
    // The tests declare the app after this object, so the app is destroyed first and its
    // configuration folder goes only afterwards.
    ~GpibBoardZero() { fs::remove_all(config_); }

private:
    static fs::path makeEmptyFolder() {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array. The
        // pointer it returns is into this same array, and the conversion to fs::path copies the
        // name before the array goes out of scope.
        char pattern[] = "/tmp/dvz-gpib-config-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        return made;
    }
    // Has to stay declared ahead of xdg_: members are initialised in declaration order, and xdg_
    // takes its value from this path.
    fs::path config_;
    ScopedEnv xdg_;
    ScopedEnv board_;
};

std::string adapterSetting(const simtest::Sim& sim) {
    return "prologix:127.0.0.1:" + std::to_string(sim.prologixPort());
}

// Port 0 fixes no number here; adapterSetting() asks the running simulator which port it has.
std::unique_ptr<simtest::Sim> startAdapterSim() {
    simtest::SimOptions options;
    options.extraArgs = {"--prologix-port", "0"};
    return apptest::startSim(options);
}

std::string boardText() { return apptest::controlText(userIFPanel, USERIF_GPIB_BOARD); }

}  // namespace

TEST(GpibChoice, TheInterfacePanelSaysWhatBoardZeroIs) {
    // One simulator serves all three blocks. Each block ends its app and its GpibBoardZero before
    // the next one sets KORVEL_GPIB0 anew.
    auto sim = startAdapterSim();
    {
        GpibBoardZero board(adapterSetting(*sim));
        auto app = AppHarness::launch();
        ASSERT_TRUE(app.running());
        EXPECT_EQ(boardText(), "GPIB board 0: " + adapterSetting(*sim) + " (from KORVEL_GPIB0)");
    }
    {
        GpibBoardZero none("");
        auto app = AppHarness::launch();
        ASSERT_TRUE(app.running());
        const std::string text = boardText();
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with".
        EXPECT_EQ(text.rfind("No adapter for GPIB0: set KORVEL_GPIB0=prologix:", 0), 0u) << text;
        EXPECT_NE(text.find("$XDG_CONFIG_HOME/"), std::string::npos) << "where the lasting setting goes: " << text;
    }
    {
        // The adapter kind is named but no host or port follows; this has to be reported as a
        // refused setting, not as a missing one.
        GpibBoardZero malformed("prologix:");
        auto app = AppHarness::launch();
        ASSERT_TRUE(app.running());
        EXPECT_EQ(boardText().rfind("GPIB0 setting refused: ", 0), 0u) << boardText();
    }
}

TEST(GpibChoice, OpensResetsAndFillsThePanelThroughTheAdapter) {
    auto sim = startAdapterSim();
    GpibBoardZero board(adapterSetting(*sim));
    auto app = AppHarness::choose({.choice = 1, .gpibAddress = 5, .comPort = 0, .lanPort = 0, .lanHost = ""});
    ASSERT_TRUE(app.running());
    EXPECT_FALSE(demoMode());
    EXPECT_EQ(app.text(MAIN_IDENTITY), "Valdring, QRV100-150, SN123456, 1.01, 1.01");
    // Lines reach the supply as built: no CR appended on GPIB, EOI ends each.
    const std::vector<std::string> opening = sim->log(2);
    ASSERT_GE(opening.size(), 2u);
    EXPECT_EQ(opening[0], "SYST0:NET:TERM 1");
    EXPECT_NE(std::find(opening.begin(), opening.end(), "*RST"), opening.end());
    for (const std::string& line : opening) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;

    app.setTimeout(2000);
    ASSERT_TRUE(app.commit(MAIN_VOLT, 12.5));
    ASSERT_TRUE(app.commit(MAIN_OUTPUT, 1));
    EXPECT_EQ(sim->stateValue("volts"), "12.5");
    // Drops the lines of the start and of the two commits, so that the count of 5 below covers
    // this one cycle alone.
    sim->clearLog();
    ASSERT_TRUE(app.tickCycle());
    EXPECT_EQ(app.text(MAIN_MEAS_VOLT), "12.50");
    EXPECT_EQ(app.text(MAIN_MEAS_CURR), "1.25");
    EXPECT_EQ(sim->log(5).size(), 5u) << "one query per tick";
    EXPECT_EQ(app.quit(), 0);
}

TEST(GpibChoice, AFailedOpenSaysWhyAndWhatToSet) {
    // Nothing listens on a port that was just free.
    auto sim = startAdapterSim();
    // Copied while the simulator still exists: the reset below leaves the pointer null, and the
    // second row needs the port number.
    const std::string gone = adapterSetting(*sim);
    sim.reset();
    struct Row {
        const char* what;
        std::string setting;
        std::string reasonStart;
    };
    const Row rows[] = {
        {"no adapter", "", "No adapter for GPIB0: set KORVEL_GPIB0="},
        {"adapter not answering", gone, "GPIB board 0 is " + gone + " (from KORVEL_GPIB0): "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GpibBoardZero board(row.setting);
        auto app = AppHarness::choose({.choice = 1, .gpibAddress = 5, .comPort = 0, .lanPort = 0, .lanHost = ""});
        ASSERT_TRUE(app.finished());
        EXPECT_EQ(app.exitCode(), -1);
        EXPECT_EQ(mainPanel, 0);
        // back() on an empty list is undefined, hence the fatal check. Only the last popup is
        // compared.
        ASSERT_FALSE(tk_test::popups().empty());
        const tk_test::Popup& last = tk_test::popups().back();
        EXPECT_EQ(last.title, "Error");
        const std::string& text = last.text;
        const size_t newline = text.find('\n');
        ASSERT_NE(newline, std::string::npos) << "a reason line follows the status: " << text;
        EXPECT_EQ(text.rfind("Initializing KORVEL Session/Instrument - ", 0), 0u) << text;
        // The first line is the prefix and exactly eight characters of status. The prefix has 41
        // characters, so the line break is at index 49 and the reason is compared from index 50.
        EXPECT_EQ(newline, std::string("Initializing KORVEL Session/Instrument - ").size() + 8) << text;
        EXPECT_EQ(text.compare(newline + 1, row.reasonStart.size(), row.reasonStart), 0) << text;
    }
}

TEST(GpibChoice, APulledAdapterIsLostAndReconnectComesBackThroughIt) {
    auto sim = startAdapterSim();
    // Kept because KORVEL_GPIB0 goes on naming this port; the second simulator must listen on the
    // same one to be found.
    const int port = sim->prologixPort();
    GpibBoardZero board(adapterSetting(*sim));
    auto app = AppHarness::choose({.choice = 1, .gpibAddress = 5, .comPort = 0, .lanPort = 0, .lanHost = ""});
    ASSERT_TRUE(app.running());
    EXPECT_EQ(app.linkText(), "Connected: GPIB address 5");
    sim->kill();
    ASSERT_TRUE(app.tick());
    EXPECT_EQ(app.linkText().rfind("Lost: ", 0), 0u) << app.linkText();
    // True although no link comes of it: the outcome of the attempt is read from the link text.
    ASSERT_TRUE(app.reconnect());
    EXPECT_NE(app.linkText().find("(reconnect failed: "), std::string::npos) << app.linkText();

    // The adapter comes back where it was, its supply set to 7.5 V meanwhile.
    simtest::SimOptions options;
    options.extraArgs = {"--prologix-port", std::to_string(port)};
    // The new simulator is built before the assignment destroys the old object, so the port must
    // already be free; the kill above saw to that.
    sim = std::make_unique<simtest::Sim>(options);
    // Given to the simulator directly and not through the app, so 7.5 can reach the panel only if
    // reconnecting reads the supply's setting back.
    sim->control("SOURCE:VOLTAGE 7.5");
    ASSERT_TRUE(app.reconnect());
    EXPECT_EQ(app.linkText(), "Connected: GPIB address 5");
    EXPECT_DOUBLE_EQ(app.value(MAIN_VOLT), 7.5);
    ASSERT_TRUE(app.tickCycle());
    EXPECT_EQ(app.quit(), 0);
}
