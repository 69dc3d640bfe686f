// The event status panel: register texts, the protection mode in force and
// the protection delay.
#include "dialog_support.h"

#include <string>

using apptest::controlText;
using apptest::wire;
using dlgtest::commands;

namespace {

// The mode buttons as normal, voltage, current: "GBB" is normal mode.
std::string modeButtons() { return dlgtest::buttonLooks(eventPanel, {EVENT_NORMAL, EVENT_VOLT, EVENT_CURR}); }

// One box for each of the six registers that a refresh queries.
const int kRegisterBoxes[] = {EVENT_STAND_EVENT, EVENT_STAND_EVENT_ENABLE, EVENT_PROT_EVENT,
                              EVENT_PROT_ENABLE, EVENT_PROT_COND,          EVENT_SERVICE_REQ_ENABLE};

// What a refresh sends: six register queries, each followed by the status
// byte and error reads.
std::vector<std::string> refreshLines() {
    // Six queries of three lines each make 18 lines. The tests compare whole logs, so the order of
    // the queries here is part of what they check.
    std::vector<std::string> lines;
    for (const char* query : {"*ESR?", "*ESE?", "STATUS:PROTECTION:EVENT?", "STATUS:PROTECTION:ENABLE?",
                              "STATUS:PROTECTION:CONDITION?", "*SRE?"})
        for (const auto& line : wire({query, "*STB?", "SYSTEM:ERROR?"})) lines.push_back(line);
    return lines;
}

double delayShown() {
    // Starts at -1, a delay no test expects, so a read that leaves the variable untouched fails
    // the comparison instead of passing as 0.
    double delay = -1;
    GetCtrlVal(eventPanel, EVENT_PROT_DELAY, &delay);
    return delay;
}

}  // namespace

class DemoEventStatus : public dlgtest::DemoDialog {};

// Runs without a supply, so the look of the buttons and the value of protDelayValue are the only
// traces a press or a commit can leave here.
TEST_F(DemoEventStatus, RegistersReadZeroAndTheButtonsOnlyChangeColour) {
    ASSERT_TRUE(app_->press("EventEnable"));
    ASSERT_EQ(tk_test::topPopup(), eventPanel);
    EXPECT_FALSE(tk_test::timersSuspended());
    for (int box : kRegisterBoxes) EXPECT_EQ(controlText(eventPanel, box), "00") << box;
    EXPECT_EQ(modeButtons(), "GBB");
    struct Press {
        int button;
        const char* looks;
    };
    // Current is pressed twice in a row to show that pressing the mode in force does not switch it
    // off. The last press leaves voltage mode, "BGB", so the "GBB" at the second opening must come
    // from the opening itself.
    for (const Press& p : {Press{EVENT_VOLT, "BGB"}, Press{EVENT_CURR, "BBG"}, Press{EVENT_CURR, "BBG"},
                           Press{EVENT_NORMAL, "GBB"}, Press{EVENT_VOLT, "BGB"}}) {
        ASSERT_TRUE(tk_test::commit(eventPanel, p.button));
        EXPECT_EQ(modeButtons(), p.looks);
    }
    ASSERT_TRUE(tk_test::commit(eventPanel, EVENT_PROT_DELAY, 2.5));
    EXPECT_DOUBLE_EQ(protDelayValue, 2.5);
    ASSERT_TRUE(tk_test::commit(eventPanel, EVENT_QUIT));
    EXPECT_EQ(tk_test::topPopup(), 0);

    ASSERT_TRUE(app_->press("EventEnable"));
    EXPECT_EQ(modeButtons(), "GBB") << "each opening starts at normal mode";
    ASSERT_TRUE(tk_test::commit(eventPanel, EVENT_QUIT));
    EXPECT_FALSE(tk_test::timersSuspended());
}

class LiveEventStatus : public dlgtest::LiveDialog {};

// The mode follows from two bits of the enable register. Without 0x40 it is normal, even when 0x02
// is set; with 0x40 it is voltage if 0x02 is also set, and otherwise current. So 0x42 gives "BGB",
// while 0x40 alone gives "BBG". The box shows the value as two hex digits followed by the names of
// the bits that are set.
TEST_F(LiveEventStatus, OpeningShowsTheModeTheEnableRegisterHolds) {
    struct Row {
        int enable;
        const char* looks;  // normal, voltage, current
        const char* box9;
    };
    const Row rows[] = {
        {0x42, "BGB", "42 - Constant Current, Foldback Mode"},
        {0x41, "BBG", "41 - Constant Voltage, Foldback Mode"},
        {0x00, "GBB", "00"},
        {0x40, "BBG", "40 - Foldback Mode"},
        {0x02, "GBB", "02 - Constant Current"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.enable);
        // The register is written in decimal, so 0x42 goes out as 66, and the trace above prints
        // it that way too.
        sim_->control("STATUS:PROTECTION:ENABLE " + std::to_string(row.enable));
        sim_->clearLog();
        ASSERT_TRUE(app_->press("EventEnable"));
        EXPECT_EQ(modeButtons(), row.looks);
        EXPECT_EQ(controlText(eventPanel, EVENT_PROT_ENABLE), row.box9);
        // The enable register is read twice: first by itself, to choose the mode, and again within
        // the refresh. With the delay query at the end, an opening sends 3 + 18 + 3 = 24 lines.
        auto expected = wire({"STATUS:PROTECTION:ENABLE?", "*STB?", "SYSTEM:ERROR?"});
        for (const auto& line : refreshLines()) expected.push_back(line);
        for (const auto& line : wire({"OUTPUT:PROTECTION:DELAY?", "*STB?", "SYSTEM:ERROR?"})) expected.push_back(line);
        EXPECT_EQ(sim_->log(), expected);
        EXPECT_FALSE(tk_test::timersSuspended());
        // Closed in each round, so that the next press opens the panel anew and reads the register
        // value set for that row.
        ASSERT_TRUE(tk_test::commit(eventPanel, EVENT_QUIT));
    }
}

// Each mode is a pair of settings: fold 2 with enable 66 (0x42) for voltage, fold 1 with 65 (0x41)
// for current, and 0 with 0 for normal, which also clears the service request enable. The
// simulator's state holds these numbers in decimal, while the box shows them in hex.
TEST_F(LiveEventStatus, ModeButtonsPutTheModeInForceAndRefreshTheRegisters) {
    struct Row {
        int button;
        std::vector<std::string> lines;
        const char* foldback;
        const char* enable;
        const char* looks;
        const char* box9;
    };
    // The panel stays open across the rows, so their order matters: the third repeats the second,
    // and the last starts from current mode and so has a mode to clear.
    const Row rows[] = {
        {EVENT_VOLT, wire({"OUTPUT:PROTECTION:FOLD 2", "STATUS:PROTECTION:ENABLE 66"}), "2", "66", "BGB",
         "42 - Constant Current, Foldback Mode"},
        {EVENT_CURR, wire({"OUTPUT:PROTECTION:FOLD 1", "STATUS:PROTECTION:ENABLE 65"}), "1", "65", "BBG",
         "41 - Constant Voltage, Foldback Mode"},
        // The mode already in force is sent again.
        {EVENT_CURR, wire({"OUTPUT:PROTECTION:FOLD 1", "STATUS:PROTECTION:ENABLE 65"}), "1", "65", "BBG",
         "41 - Constant Voltage, Foldback Mode"},
        {EVENT_NORMAL, wire({"OUTPUT:PROTECTION:FOLD 0", "STATUS:PROTECTION:ENABLE 0", "*SRE 0"}), "0", "0", "GBB",
         "00"},
    };
    ASSERT_TRUE(app_->press("EventEnable"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        sim_->clearLog();
        ASSERT_TRUE(tk_test::commit(eventPanel, row.button));
        // Status and error are read once after the whole group of commands, not after each.
        // Voltage therefore sends 2 + 2 + 18 = 22 lines, and normal 23.
        auto expected = row.lines;
        for (const auto& line : wire({"*STB?", "SYSTEM:ERROR?"})) expected.push_back(line);
        for (const auto& line : refreshLines()) expected.push_back(line);
        EXPECT_EQ(sim_->log(), expected);
        // Reading the simulator's state shows that the commands took effect there, beyond having
        // been sent.
        EXPECT_EQ(sim_->stateValue("foldback"), row.foldback);
        EXPECT_EQ(sim_->stateValue("prot_enable"), row.enable);
        EXPECT_EQ(modeButtons(), row.looks);
        EXPECT_EQ(controlText(eventPanel, EVENT_PROT_ENABLE), row.box9);
        EXPECT_FALSE(tk_test::timersSuspended());
    }
}

TEST_F(LiveEventStatus, TheProtectionDelayIsReadOnOpeningAndSentOnCommit) {
    sim_->control("OUTPUT:PROTECTION:DELAY 1.25");
    ASSERT_TRUE(app_->press("EventEnable"));
    EXPECT_DOUBLE_EQ(delayShown(), 1.25);
    // Drops the opening's queries, so the log holds just the three lines of the commit. The value
    // goes out with six decimals, 2.500000, and the simulator reports it back as 2.5.
    sim_->clearLog();
    ASSERT_TRUE(tk_test::commit(eventPanel, EVENT_PROT_DELAY, 2.5));
    EXPECT_EQ(sim_->log(), wire({"OUTPUT:PROTECTION:DELAY 2.500000", "*STB?", "SYSTEM:ERROR?"}));
    EXPECT_EQ(sim_->stateValue("prot_delay"), "2.5");
    EXPECT_DOUBLE_EQ(protDelayValue, 2.5);
}

TEST_F(LiveEventStatus, AFailedQueryBlanksOnlyItsOwnBox) {
    // Set to 66 so that a successful read would show voltage mode, "BGB"; the "GBB" checked below
    // can then only mean that the failed reply was not used.
    sim_->control("STATUS:PROTECTION:ENABLE 66");
    sim_->fault("SILENT MATCH STATUS:PROTECTION:ENABLE?");
    sim_->fault("SILENT MATCH OUTPUT:PROTECTION:DELAY?");
    ASSERT_TRUE(app_->press("EventEnable"));
    // A failed box holds a single space, not an empty text and not "00", which would look like a
    // register that reads zero.
    EXPECT_EQ(controlText(eventPanel, EVENT_PROT_ENABLE), " ");
    EXPECT_EQ(controlText(eventPanel, EVENT_STAND_EVENT), "80 - Power On");
    // The last two of these are queried after the enable register, so their "00" shows that the
    // refresh goes on past the failed query.
    for (int box : {EVENT_STAND_EVENT_ENABLE, EVENT_PROT_EVENT, EVENT_PROT_COND, EVENT_SERVICE_REQ_ENABLE})
        EXPECT_EQ(controlText(eventPanel, box), "00") << box;
    EXPECT_EQ(modeButtons(), "GBB") << "the mode comes from the register value held before, 0";
    EXPECT_DOUBLE_EQ(delayShown(), 0.0);
    EXPECT_DOUBLE_EQ(protDelayValue, 0.0);
    EXPECT_FALSE(tk_test::timersSuspended());
}
