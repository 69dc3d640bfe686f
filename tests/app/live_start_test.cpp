// Start-up and shut-down against qrv-sim, over a LAN socket and over a
// serial line (a pseudo-terminal).
#include "app_harness.h"

#include "kvisa.h"

#include <gtest/gtest.h>

using apptest::AppHarness;
using apptest::wire;

namespace {

using apptest::Link;

// Member order matters: members are destroyed in reverse, so the harness goes first, while the
// simulator it is connected to still exists. Swapping the two would take the supply away before
// the program's own teardown.
struct LiveRun {
    std::unique_ptr<simtest::Sim> sim;
    AppHarness app;
};

// The simulator has to exist before the harness connects to it. Moving the unique_ptr into the
// result leaves the Sim object at its address, so a reference taken while connecting would still
// hold.
LiveRun startLive(Link link) {
    auto sim = apptest::startSim(link);
    AppHarness app = AppHarness::live(link, *sim);
    return {std::move(sim), std::move(app)};
}

// Asks VISA for an attribute of the program's current session and looks at the status alone; the
// timeout value is discarded. Negative statuses are errors in VISA, so success and warnings both
// count as open.
bool sessionOpen() {
    ViAttrState timeout = 0;
    return viGetAttribute(liveSession(), VI_ATTR_TMO_VALUE, &timeout) >= 0;
}

// What the population asks, in order, after a reset supply with equal
// averaging counts; the error queue after each step, the status byte never
// (readings are not on yet).
const std::vector<std::string> kPopulation = wire({
    "*IDN?",
    "SYSTEM:ERROR?",
    "*IDN?",
    "SYSTEM:ERROR?",
    "SOURCE:VOLTAGE:LIMIT?",
    "SOURCE:CURRENT:LIMIT?",
    "SYSTEM:ERROR?",
    "CALIBRATE:MODEL:VOLTAGE?",
    "CALIBRATE:MODEL:CURRENT?",
    "SYSTEM:ERROR?",
    "SOURCE:VOLTAGE?",
    "SYSTEM:ERROR?",
    "SOURCE:CURRENT?",
    "SYSTEM:ERROR?",
    "SOURCE:VOLTAGE:PROTECTION?",
    "SYSTEM:ERROR?",
    "OUTPUT:STATE?",
    "SYSTEM:ERROR?",
    "MEASURE:VOLTAGE:AVERAGE?",
    "MEASURE:CURRENT:AVERAGE?",
    "SYSTEM:ERROR?",
});

}  // namespace

class LiveStart : public testing::TestWithParam<Link> {};

// Checks a start twice over: first by what went over the wire, then by what the panel and the
// program's variables hold afterwards.
TEST_P(LiveStart, OpensResetsAndFillsThePanelFromTheSupply) {
    auto [sim, app] = startLive(GetParam());
    ASSERT_TRUE(app.running()) << (tk_test::popups().empty() ? "" : tk_test::popups().back().text);
    EXPECT_EQ(KORVEL_linkType(), GetParam() == Link::Lan ? 3 : 2);

    // One copy of the log serves all the checks below, so the iterators found in it stay
    // comparable with its end.
    const auto log = sim->log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "SYST0:NET:TERM 1\r") << "the terminator command comes first";
    const auto reset = std::find(log.begin(), log.end(), "*RST\r");
    ASSERT_NE(reset, log.end());
    // The whole tail after the reset is compared, so an extra, missing or reordered query fails
    // here. Lines between the terminator command and the reset are left unchecked.
    EXPECT_EQ(std::vector<std::string>(reset + 1, log.end()), kPopulation);

    EXPECT_EQ(app.text(MAIN_IDENTITY), "Valdring, QRV100-150, SN123456, 1.01, 1.01");
    EXPECT_EQ(app.text(MAIN_REVISIONS), "Driver Revision: V1.0.0.1, 3/2010, CVI 8.5.0  Firmware Revision:  1.01, 1.01");
    EXPECT_EQ(app.text(MAIN_ERROR), "No Error");
    EXPECT_EQ(app.text(MAIN_SOFT_VOLT_LIMIT), "100.00");
    EXPECT_EQ(app.text(MAIN_SOFT_CURR_LIMIT), "150.00");
    // The entry maxima come from the ratings: 100 V and 150 A directly, and over-voltage
    // protection at 1.1 times the voltage rating, 1.1 x 100 = 110.
    EXPECT_DOUBLE_EQ(app.attributeDouble(MAIN_VOLT, ATTR_MAX_VALUE), 100.0);
    EXPECT_DOUBLE_EQ(app.attributeDouble(MAIN_CURR, ATTR_MAX_VALUE), 150.0);
    EXPECT_DOUBLE_EQ(app.attributeDouble(MAIN_OVP, ATTR_MAX_VALUE), 110.0);
    // The supply's reset state.
    EXPECT_DOUBLE_EQ(app.value(MAIN_VOLT), 0.0);
    EXPECT_DOUBLE_EQ(app.value(MAIN_CURR), 150.0);
    EXPECT_DOUBLE_EQ(app.value(MAIN_OVP), 110.0);
    EXPECT_EQ(app.intValue(MAIN_OUTPUT), 0);
    EXPECT_EQ(app.intValue(MAIN_AVERAGE), 1);
    // Readings are on by now, but the log above ends with the population, so no reading has been
    // asked for and the cycle still stands at its first step.
    EXPECT_EQ(measurementsOn, 1);
    EXPECT_EQ(readingStep, 0);
}

TEST_P(LiveStart, QuitClosesTheSessionAndOnSerialThenThePort) {
    auto [sim, app] = startLive(GetParam());
    ASSERT_TRUE(app.running());
    // Without this check, the closed result after quitting would also pass for a session that had
    // never opened.
    ASSERT_TRUE(sessionOpen());
    EXPECT_EQ(app.quit(), 0);
    EXPECT_FALSE(sessionOpen());
    EXPECT_TRUE(tk_test::timersSuspended()) << "no tick may reach a closed session";
    EXPECT_FALSE(app.tick());
    // Serial has a COM port to close besides the VISA session, and the toolkit must have seen
    // exactly one close, for port 1. A LAN run must not close any.
    if (GetParam() == Link::Serial)
        EXPECT_EQ(tk_test::closeComCalls(), std::vector<int>{1});
    else
        EXPECT_TRUE(tk_test::closeComCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(Links, LiveStart, testing::Values(Link::Lan, Link::Serial),
                         [](const auto& info) { return std::string(apptest::linkName(info.param)); });

// With no ratings to go by, both maxima fall back to 1.0, and the protection entry keeps its
// factor: 1.1 x 1.0 = 1.1.
TEST(LiveStartFallback, RatingsThatCannotBeReadLimitTheEntriesToOne) {
    auto sim = apptest::startSim();
    sim->fault("SILENT MATCH CALIBRATE:MODEL");  // costs one full session timeout
    auto app = AppHarness::lan(*sim);
    ASSERT_TRUE(app.running());
    EXPECT_DOUBLE_EQ(maxVolt, 1.0);
    EXPECT_DOUBLE_EQ(maxCurr, 1.0);
    EXPECT_DOUBLE_EQ(app.attributeDouble(MAIN_VOLT, ATTR_MAX_VALUE), 1.0);
    EXPECT_DOUBLE_EQ(app.attributeDouble(MAIN_CURR, ATTR_MAX_VALUE), 1.0);
    EXPECT_DOUBLE_EQ(app.attributeDouble(MAIN_OVP, ATTR_MAX_VALUE), 1.1);
    // The rest of the population still reads the supply.
    EXPECT_EQ(app.text(MAIN_IDENTITY), "Valdring, QRV100-150, SN123456, 1.01, 1.01");
    // The protection setting is still the 110 read from the supply, although the entry's maximum
    // is now 1.1: the fallback limits the entry, not the value read back.
    EXPECT_DOUBLE_EQ(ovpSetting, 110.0);
}

// The panel has one averaging entry for two counts in the supply. With 4 for voltage and 2 for
// current, the program keeps 4 and writes it to the current side; the exact log tail shows that
// the voltage count is not written again.
TEST(LiveStartFallback, DifferentAveragingCountsTakeTheVoltageCount) {
    auto sim = apptest::startSim();
    sim->cannedReply("MEASURE:VOLTAGE:AVERAGE?", "4");
    sim->cannedReply("MEASURE:CURRENT:AVERAGE?", "2");
    auto app = AppHarness::lan(*sim);
    ASSERT_TRUE(app.running());
    const auto log = sim->log();
    const auto query = std::find(log.begin(), log.end(), "MEASURE:VOLTAGE:AVERAGE?\r");
    ASSERT_NE(query, log.end());
    EXPECT_EQ(std::vector<std::string>(query, log.end()),
              wire({"MEASURE:VOLTAGE:AVERAGE?", "MEASURE:CURRENT:AVERAGE?", "SYSTEM:ERROR?",
                    "MEASURE:CURRENT:AVERAGE 4", "SYSTEM:ERROR?"}));
    EXPECT_EQ(averageCount, 4);
    EXPECT_EQ(app.intValue(MAIN_AVERAGE), 4);
}

TEST(LiveStartFallback, UnreadableVoltageAveragingShowsOneAndSendsNoCount) {
    auto sim = apptest::startSim();
    // A current count of 2 differs from the fallback of 1, so the checks below can tell the
    // fallback from a count taken from the current side.
    sim->cannedReply("MEASURE:CURRENT:AVERAGE?", "2");
    sim->fault("DROP MATCH MEASURE:VOLTAGE:AVERAGE?");  // the link is lost: the query fails at once
    auto app = AppHarness::lan(*sim);
    ASSERT_TRUE(app.running());
    EXPECT_EQ(sim->log().back(), "MEASURE:VOLTAGE:AVERAGE?\r") << "nothing after the failed query";
    EXPECT_EQ(averageCount, 1);
    EXPECT_EQ(app.intValue(MAIN_AVERAGE), 1);
}
