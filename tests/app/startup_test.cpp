// Start-up in demonstration mode, the interface panel, the start-up failures
// and the usage text.
#include "startup.h"
#include "app_harness.h"
#include "kvisa.h"
#include "resource_name.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using apptest::AppHarness;
using apptest::ScopedEnv;

namespace {

// A folder of the test's own, made the working directory, so that LoadPanel
// finds only what the test puts there.
class PanelFolder {
public:
    // Copies the named panel files from the folder in DOVIRAZ_PANELS, which must be set, into a
    // fresh folder, then makes that folder both the working directory and the new value of
    // DOVIRAZ_PANELS. A panel left out of the list is one the program cannot find. The copying has
    // to come before the variable changes, or it would look for the files in the new folder
    // itself.
    explicit PanelFolder(std::initializer_list<const char*> files) {
        // mkdtemp writes the chosen name over the XXXXXX, so the pattern must be a writable array,
        // not a literal.
        char pattern[] = "/tmp/dvz-panels-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        for (const char* file : files) fs::copy_file(fs::path(std::getenv("DOVIRAZ_PANELS")) / file, dir_ / file);
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
        panels_ = std::make_unique<ScopedEnv>("DOVIRAZ_PANELS", dir_.c_str());
    }
    // Puts a file of the test's own there under the name the program loads.
    void put(const fs::path& source, const char* name) { fs::copy_file(source, dir_ / name); }
    // The variable and the working directory are put back before the folder they pointed at is
    // deleted.
    ~PanelFolder() {
        panels_.reset();
        fs::current_path(oldCwd_);
        fs::remove_all(dir_);
    }

private:
    fs::path dir_, oldCwd_;
    // Held by pointer because the override can be made only once dir_ has its name, in the
    // constructor's body.
    std::unique_ptr<ScopedEnv> panels_;
};

std::vector<std::string> popupTitles() {
    std::vector<std::string> titles;
    for (const auto& p : tk_test::popups()) titles.push_back(p.title);
    return titles;
}

}  // namespace

TEST(DemoStart, FillsThePanelWithBuiltInValues) {
    auto app = AppHarness::demo();
    ASSERT_TRUE(app.running());
    EXPECT_TRUE(demoMode());
    // Zero stands for no session: demonstration mode opens no link.
    EXPECT_EQ(liveSession(), 0u);
    EXPECT_TRUE(tk_test::isPanelVisible(mainPanel));

    const std::pair<int, const char*> texts[] = {
        {MAIN_IDENTITY, "Valdring, QRV100-150, SN123456, 1.01, 1.01"},
        {MAIN_REVISIONS, "Driver: Rev 1.01, 10/2001, CVI 6.0 Firmware: 1.01"},
        {MAIN_SOFT_VOLT_LIMIT, "100.0"},
        {MAIN_SOFT_CURR_LIMIT, "150.0"},
        {MAIN_ERROR, "0, No Error"},
        {MAIN_STATUS_BYTE, "00"},
    };
    for (const auto& [control, text] : texts) EXPECT_EQ(app.text(control), text) << "control " << control;

    struct Entry {
        int control;
        double value, upper;
    };
    // Voltage starts at 0 and current at its upper limit of 150. MAIN_OVP starts at 105, above the
    // highest voltage that can be entered but below its own limit of 110.
    for (const Entry& e :
         {Entry{MAIN_VOLT, 0.0, 100.0}, Entry{MAIN_CURR, 150.0, 150.0}, Entry{MAIN_OVP, 105.0, 110.0}}) {
        SCOPED_TRACE(e.control);
        EXPECT_DOUBLE_EQ(app.value(e.control), e.value);
        EXPECT_DOUBLE_EQ(app.attributeDouble(e.control, ATTR_MAX_VALUE), e.upper);
        EXPECT_DOUBLE_EQ(app.attributeDouble(e.control, ATTR_MIN_VALUE), 0.0);
        EXPECT_EQ(app.attribute(e.control, ATTR_SHOW_INCDEC_ARROWS), 0);
    }
    EXPECT_EQ(app.intValue(MAIN_OUTPUT), 1);
    EXPECT_EQ(app.intValue(MAIN_AVERAGE), 1);
    EXPECT_EQ(errorCode, 0);
    EXPECT_EQ(measurementsOn, 1);
    EXPECT_DOUBLE_EQ(pulseInterval, 1.0);

    for (int control : {MAIN_OUTPUT, MAIN_CV_LAMP, MAIN_CC_LAMP})
        EXPECT_EQ(app.attribute(control, ATTR_ON_COLOR), VAL_GREEN);
    for (int control : {31, 34, 36}) EXPECT_EQ(app.attribute(control, ATTR_CTRL_TAB_POSITION), 0) << control;
    for (int button : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20}) {
        EXPECT_EQ(app.attribute(button, ATTR_CMD_BUTTON_COLOR), VAL_BLUE) << button;
        EXPECT_EQ(app.attribute(button, ATTR_LABEL_COLOR), VAL_WHITE) << button;
    }
}

TEST(DemoStart, TimerEchoesTheSettingsWithConstantVoltageLit) {
    auto app = AppHarness::demo();
    // Five ticks would be a whole cycle on a live link; in demonstration mode each tick echoes
    // both settings, here still the 0 V and 150 A of the start.
    ASSERT_TRUE(app.tick(5));
    EXPECT_EQ(app.text(MAIN_MEAS_VOLT), "0.00");
    EXPECT_EQ(app.text(MAIN_MEAS_CURR), "150.00");
    EXPECT_EQ(app.intValue(MAIN_CV_LAMP), 1);
    EXPECT_EQ(app.intValue(MAIN_CC_LAMP), 0);
}

TEST(DemoStart, QuitOnlyEndsTheLoop) {
    auto app = AppHarness::demo();
    EXPECT_EQ(app.quit(), 0);
    EXPECT_TRUE(tk_test::timersSuspended()) << "no tick may follow Quit";
    EXPECT_TRUE(tk_test::closeComCalls().empty());
}

TEST(InterfacePanel, IsMarkedAndGreysOutTheInputsOfOtherLinks) {
    auto app = AppHarness::launch();
    ASSERT_TRUE(app.running());
    ASSERT_EQ(tk_test::topPopup(), userIFPanel);
    // Both start at values the test does not expect, so a failed attribute read cannot pass for a
    // result.
    int colour = 0, tab = 1;
    GetCtrlAttribute(userIFPanel, 2, ATTR_TEXT_BGCOLOR, &colour);
    GetCtrlAttribute(userIFPanel, 8, ATTR_CTRL_TAB_POSITION, &tab);
    EXPECT_EQ(colour, VAL_RED);
    EXPECT_EQ(tab, 0);

    struct Row {
        int choice;
        int gpib, serial, lanPort, lanHost;  // 1 greyed out
    };
    // Choice 1 frees the GPIB address, 2 the serial port, 3 both LAN inputs and 0, demonstration
    // mode, none. Going through them in turn also shows that a new choice greys out what the last
    // one freed.
    const Row rows[] = {{1, 0, 1, 1, 1}, {2, 1, 0, 1, 1}, {3, 1, 1, 0, 0}, {0, 1, 1, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.choice);
        ASSERT_TRUE(tk_test::commit(userIFPanel, 2, row.choice));
        EXPECT_EQ(interfaceType, row.choice);
        auto dimmed = [](int control) {
            int value = -1;
            GetCtrlAttribute(userIFPanel, control, ATTR_DIMMED, &value);
            return value;
        };
        EXPECT_EQ(dimmed(3), row.gpib);
        EXPECT_EQ(dimmed(5), row.serial);
        EXPECT_EQ(dimmed(4), row.lanPort);
        EXPECT_EQ(dimmed(7), row.lanHost);
    }
}

TEST(InterfacePanel, OkRecordsEveryInputWhateverTheChoice) {
    auto app =
        AppHarness::choose({.choice = 0, .gpibAddress = 7, .comPort = 3, .lanPort = 6000, .lanHost = "supply.lab"});
    ASSERT_TRUE(app.running());
    EXPECT_TRUE(demoMode());
    EXPECT_EQ(gpibAddress, 7);
    EXPECT_EQ(comPort, 3);
    EXPECT_EQ(lanPort, 6000);
    EXPECT_STREQ(lanHost, "supply.lab");
    EXPECT_FALSE(tk_test::isPanelVisible(userIFPanel)) << "the interface panel stays loaded but hidden";
    EXPECT_EQ(tk_test::topPopup(), 0);
}

TEST(ResourceName, HasTheFormOfTheChosenLink) {
    struct Row {
        int choice, gpib, com;
        const char* host;
        int port;
        const char* expected;
    };
    const std::string longHost(79, 'h');
    // Inputs that belong to other links get values such as "ignored" and 9, so one that slipped
    // into the name would show. The host goes in exactly as typed, spaces included, and choice 0
    // gives an empty name.
    const Row rows[] = {
        {1, 5, 9, "ignored", 9, "GPIB::5::INSTR"},
        {2, 5, 1, "ignored", 9, "ASRL1::INSTR"},
        {3, 5, 9, "192.168.0.7", 5025, "TCPIP0::192.168.0.7::5025::SOCKET"},
        {3, 5, 9, " as typed ", 80, "TCPIP0:: as typed ::80::SOCKET"},
        {0, 5, 9, "ignored", 9, ""},
    };
    char name[512];
    for (const Row& row : rows) {
        formatResourceName(name, sizeof name, row.choice, row.gpib, row.com, row.host, row.port);
        EXPECT_STREQ(name, row.expected);
    }
    // Eight characters before the host, 79 in it and 15 after it make 102, well within the buffer,
    // so nothing may be cut off.
    formatResourceName(name, sizeof name, 3, 0, 0, longHost.c_str(), 32767);
    EXPECT_EQ(std::string(name), "TCPIP0::" + longHost + "::32767::SOCKET");
}

TEST(StartFailure, MissingInterfacePanelIsReportedAndEndsWithMinusOne) {
    // Neither panel file is there, so the start fails at the first one it loads, the interface
    // panel.
    PanelFolder empty({});
    auto app = AppHarness::launch();
    ASSERT_TRUE(app.finished());
    EXPECT_EQ(app.exitCode(), -1);
    ASSERT_EQ(tk_test::popups().size(), 1u);
    EXPECT_EQ(tk_test::popups()[0].kind, "message");
    EXPECT_EQ(tk_test::popups()[0].title, "Error");
    EXPECT_EQ(tk_test::popups()[0].text, "Loading Instrument Interface Panel");
}

TEST(StartFailure, InterfacePanelWithoutChoiceOrOkIsALoadError) {
    // Each would load, and then silently start demonstration mode or wait
    // for an OK that can never come.
    const struct {
        const char* fixture;
        const char* missing;
    } rows[] = {
        {"userif_without_choice.uir", "control 2 (interface choice)"},
        {"userif_without_host.uir", "text box 7 (LAN host)"},
        {"userif_ok_without_callback.uir", "no control calls userOk"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        // The main panel's file is present, so the failure can come only from the altered
        // interface panel.
        PanelFolder folder({"DOVIRAZ.uir"});
        folder.put(fs::path(DVZ_APP_FIXTURES) / row.fixture, "UserIF.uir");
        // The popup is the same for all three rows; stderr is where the missing control is named.
        testing::internal::CaptureStderr();
        auto app = AppHarness::launch();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(app.finished()) << "the program waits at a panel it cannot leave";
        EXPECT_EQ(app.exitCode(), -1);
        EXPECT_EQ(mainPanel, 0);
        ASSERT_EQ(tk_test::popups().size(), 1u);
        EXPECT_EQ(tk_test::popups()[0].title, "Error");
        EXPECT_EQ(tk_test::popups()[0].text, "Loading Instrument Interface Panel");
        EXPECT_NE(err.find(row.missing), std::string::npos) << err;
    }
}

TEST(StartFailure, MissingMainPanelEndsWithMinusOneSilently) {
    // The interface panel loads and demonstration mode is chosen, so the start gets as far as the
    // main panel before it fails.
    PanelFolder onlyInterface({"UserIF.uir"});
    auto app = AppHarness::demo();
    ASSERT_TRUE(app.finished());
    EXPECT_EQ(app.exitCode(), -1);
    EXPECT_TRUE(tk_test::popups().empty());
}

TEST(StartFailure, MissingMainPanelGivesTheSupplyBack) {
    auto sim = apptest::startSim();
    PanelFolder onlyInterface({"UserIF.uir"});
    auto app = AppHarness::lan(*sim);
    ASSERT_TRUE(app.finished());
    EXPECT_EQ(app.exitCode(), -1);
    EXPECT_TRUE(tk_test::popups().empty());
    ViAttrState timeout = 0;
    EXPECT_LT(viGetAttribute(lastOpenedSession(), VI_ATTR_TMO_VALUE, &timeout), 0) << "the session is closed";
}

TEST(StartFailure, UnopenableSupplyShowsBothPopupsAndEndsWithMinusOne) {
    // Nothing listens on a port that was just free.
    auto sim = apptest::startSim();
    // The port is noted while the simulator still holds it; the simulator is then stopped so that
    // a connection to it is refused.
    const int refusedPort = sim->port();
    sim.reset();
    // Points serial port 9, used in the last row, at a device path that does not exist.
    ScopedEnv noSuchDevice("KORVEL_ASRL9", "/nonexistent/tty-for-doviraz");
    struct Row {
        const char* what;
        apptest::InterfaceChoice choice;
    };
    // The rows fail in different places: at the connection, in the name and at the device. In the
    // second the host itself holds "::", the separator of resource names, so the name is
    // malformed.
    const Row rows[] = {
        {"refused port", {.choice = 3, .gpibAddress = 0, .comPort = 0, .lanPort = refusedPort, .lanHost = "127.0.0.1"}},
        {"malformed host", {.choice = 3, .gpibAddress = 0, .comPort = 0, .lanPort = 5025, .lanHost = "127.0.0.1::x"}},
        {"missing serial device", {.choice = 2, .gpibAddress = 0, .comPort = 9, .lanPort = 0, .lanHost = ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto app = AppHarness::choose(row.choice);
        ASSERT_TRUE(app.finished());
        EXPECT_EQ(app.exitCode(), -1);
        EXPECT_EQ(mainPanel, 0) << "the main panel is never loaded";
        // The order matters: the driver's popup comes first, then the program's own, which must
        // repeat the same status.
        ASSERT_EQ(popupTitles(), (std::vector<std::string>{"KORVEL Error", "Error"}));
        const std::string& driverText = tk_test::popups()[0].text;
        const std::string& appText = tk_test::popups()[1].text;
        ASSERT_EQ(driverText.rfind("viOpen - ", 0), 0u) << driverText;
        // The prefix "viOpen - " is 9 characters long; what follows is the 32-bit status as eight
        // upper-case hex digits, kept to check the second popup against.
        const std::string status = driverText.substr(9);
        EXPECT_EQ(status.size(), 8u);
        EXPECT_EQ(status.find_first_not_of("0123456789ABCDEF"), std::string::npos) << status;
        EXPECT_EQ(appText, "Initializing KORVEL Session/Instrument - " + status);
    }
}

TEST(Usage, HelpExplainsHowToStartAndWhereThePanelsAre) {
    // argv takes writable char pointers, so the arguments live in strings rather than literals;
    // the list ends with a null, as it does for main.
    std::string program = "doviraz", help = "--help";
    char* argv[] = {program.data(), help.data(), nullptr};
    testing::internal::CaptureStdout();
    const int code = dovirazMain(2, argv);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    // The folder is taken from the environment, so the help must print the place in use, not a
    // fixed path.
    for (const std::string& needle :
         {std::string("interface panel"), std::string(std::getenv("DOVIRAZ_PANELS")),
          std::string("xvfb-run -a doviraz"), std::string("scripts/run.sh"), std::string("127.0.0.1:5025")})
        EXPECT_NE(out.find(needle), std::string::npos) << "missing: " << needle << "\n" << out;
}

// The LAN port box takes every TCP port, and a port above the signed 16-bit
// range reaches the resource name whole: the supply answers on it.
TEST(InterfacePanel, APortAbove32767ReachesTheSupply) {
    // Above the system's ephemeral ports, so one of the first few is free.
    std::unique_ptr<simtest::Sim> sim;
    // Tries 64 ports, from 65535 down to 65472, and stops at the first on which the simulator
    // starts; a failed start throws and moves on to the next.
    for (int port = 65535; !sim && port > 65535 - 64; --port) {
        try {
            sim = std::make_unique<simtest::Sim>(simtest::SimOptions{.extraArgs = {"--port", std::to_string(port)}});
        } catch (const std::runtime_error&) {
            // taken; the next one down
        }
    }
    ASSERT_TRUE(sim) << "no free port from 65472 to 65535";
    // Squeezed into a signed 16-bit number, such a port would turn negative: 65535 would become
    // -1.
    ASSERT_GT(sim->port(), 32767);
    auto app = AppHarness::lan(*sim);
    ASSERT_TRUE(app.running());
    EXPECT_EQ(lanPort, sim->port());
    EXPECT_EQ(app.linkText(), "Connected: LAN 127.0.0.1:" + std::to_string(sim->port()));
    ASSERT_TRUE(app.tick());
    EXPECT_NE(app.text(MAIN_MEAS_VOLT), "0.0") << "a reading, not the failure text";

    char name[128];
    // Checks the highest port on the name alone, since the simulator may have had to settle for a
    // lower one.
    formatResourceName(name, sizeof name, 3, 0, 0, "10.0.0.2", 65535);
    EXPECT_STREQ(name, "TCPIP0::10.0.0.2::65535::SOCKET");
}
