/*
 * Checks the electrical behaviour of the simulated supply: how settings and load decide between
 * constant voltage (CV) and constant current (CC), and how over-voltage and foldback switch the
 * output off. The tests set levels, switch the output on and read back measurements or protection
 * registers. The condition register shows the present mode, while the event register keeps what
 * has tripped until it is read. The foldback tests move the simulator's clock with advanceClock
 * instead of waiting.
 */
#include <gtest/gtest.h>

#include <string>

#include "supply_link.h"

namespace {

using simtest::SupplyLink;

// The settings and expected replies are text, sent and compared as they stand; condition is 1 in
// CV and 2 in CC.
struct LoadCase {
    double ohms;
    const char* volts;
    const char* amps;
    const char* measuredVolts;
    const char* measuredAmps;
    const char* condition;
};

TEST(SupplyModel, LoadDecidesConstantVoltageOrConstantCurrent) {
    // CV holds as long as volts / ohms does not exceed the current setting. 50 V into 10 ohm would
    // need 5 A, so a setting of 2 A takes over and the voltage falls to 2 * 10 = 20 V.
    const LoadCase cases[] = {
        {10, "12.5", "150", "+1.25000E+01", "+1.25000E+00", "1"},  // CV: the load draws V/R
        {10, "50", "2", "+2.00000E+01", "+2.00000E+00", "2"},      // CC: V = I * R
        {10, "20", "2", "+2.00000E+01", "+2.00000E+00", "1"},      // exactly at the crossover: CV
        {0, "5", "3", "+0.00000E+00", "+3.00000E+00", "2"},        // short circuit
        {4, "0", "1", "+0.00000E+00", "+0.00000E+00", "1"},
    };
    SupplyLink link;
    link.tell("OUTPUT:STATE 1");
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(std::string(c.volts) + " V, " + c.amps + " A into " + std::to_string(c.ohms) + " ohm");
        link.sim.setLoad(c.ohms);
        link.tell(std::string("SOURCE:VOLTAGE ") + c.volts);
        link.tell(std::string("SOURCE:CURRENT ") + c.amps);
        EXPECT_EQ(link.ask("MEASURE:VOLTAGE?"), c.measuredVolts);
        EXPECT_EQ(link.ask("MEASURE:CURRENT?"), c.measuredAmps);
        EXPECT_EQ(link.ask("STATUS:PROTECTION:CONDITION?"), c.condition);
    }
    link.tell("OUTPUT:STATE OFF");
    EXPECT_EQ(link.ask("MEASURE:VOLTAGE?"), "+0.00000E+00");
    EXPECT_EQ(link.ask("MEASURE:CURRENT?"), "+0.00000E+00");
    // With the output off the supply is in neither mode, so both mode bits are clear.
    EXPECT_EQ(link.ask("STATUS:PROTECTION:CONDITION?"), "0");
}

TEST(SupplyModel, CommandLineLoadIsTheStartingLoad) {
    SupplyLink link(simtest::loadOptions(2.5));
    link.tell("SOURCE:VOLTAGE 10");
    link.tell("OUTPUT:STATE 1");
    // 10 V / 2.5 ohm = 4 A, far below the factory current setting of 150 A.
    EXPECT_EQ(link.ask("MEASURE:CURRENT?"), "+4.00000E+00");
}

TEST(SupplyModel, OverVoltageTripsTheOutputAndLatchesTheEvent) {
    SupplyLink link;
    link.tell("STATUS:PROTECTION:ENABLE 8");
    link.tell("SOURCE:VOLTAGE:PROTECTION 40");
    link.tell("SOURCE:VOLTAGE 30");
    link.tell("OUTPUT:STATE 1");
    EXPECT_EQ(link.ask("OUTPUT:STATE?"), "1");
    EXPECT_EQ(link.ask("STATUS:PROTECTION:EVENT?"), "0");

    link.tell("SOURCE:VOLTAGE 45");
    EXPECT_EQ(link.ask("OUTPUT:STATE?"), "0");
    EXPECT_EQ(link.ask("MEASURE:VOLTAGE?"), "+0.00000E+00");
    // The status byte must be read before the event register, because reading the event clears it.
    EXPECT_EQ(link.ask("*STB?"), "2");
    EXPECT_EQ(link.ask("STATUS:PROTECTION:EVENT?"), "8");
    EXPECT_EQ(link.ask("STATUS:PROTECTION:EVENT?"), "0");  // read clears

    // Switching on with the setting above the level trips at once as well.
    link.tell("OUTPUT:STATE 1");
    EXPECT_EQ(link.ask("OUTPUT:STATE?"), "0");
    EXPECT_EQ(link.ask("STATUS:PROTECTION:EVENT?"), "8");
}

struct FoldCase {
    int mode;
    const char* amps;  // 150 A keeps 10 V into 10 ohm in CV; 0.5 A forces CC
    bool trips;
};

TEST(SupplyModel, FoldbackSwitchesOffOnlyAfterTheDelayInTheWatchedMode) {
    const FoldCase cases[] = {
        {1, "150", true},   // fold on CV, running CV
        {2, "0.5", true},   // fold on CC, running CC
        {1, "0.5", false},  // fold on CV, running CC
        {2, "150", false},  // fold on CC, running CV
        {0, "0.5", false},  // no foldback
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + c.amps + " A");
        // A new simulator for each case keeps a trip or an advanced clock from reaching the next
        // one.
        SupplyLink link;
        link.tell("OUTPUT:PROTECTION:DELAY 20");
        link.tell("SOURCE:VOLTAGE 10");
        link.tell(std::string("SOURCE:CURRENT ") + c.amps);
        link.tell("OUTPUT:PROTECTION:FOLD " + std::to_string(c.mode));
        link.tell("OUTPUT:STATE 1");
        ASSERT_EQ(link.ask("OUTPUT:STATE?"), "1");

        // 19 is still inside the delay of 20, and the further 2 bring the total to 21, just past
        // it.
        link.sim.advanceClock(19);
        EXPECT_EQ(link.ask("OUTPUT:STATE?"), "1");
        link.sim.advanceClock(2);
        EXPECT_EQ(link.ask("OUTPUT:STATE?"), c.trips ? "0" : "1");
        EXPECT_EQ(link.ask("STATUS:PROTECTION:EVENT?"), c.trips ? "64" : "0");
    }
}

TEST(SupplyModel, FoldbackDelayRestartsWhenTheModeIsLeft) {
    SupplyLink link;
    link.tell("OUTPUT:PROTECTION:DELAY 10");
    link.tell("OUTPUT:PROTECTION:FOLD 2");
    link.tell("SOURCE:VOLTAGE 10");
    link.tell("SOURCE:CURRENT 0.5");  // CC into 10 ohm
    link.tell("OUTPUT:STATE 1");
    link.sim.advanceClock(8);
    // 10 V into 10 ohm draws 1 A, below the new setting of 5 A, so the watched CC mode ends.
    link.tell("SOURCE:CURRENT 5");  // back to CV
    EXPECT_EQ(link.ask("STATUS:PROTECTION:CONDITION?"), "1");
    link.tell("SOURCE:CURRENT 0.5");  // CC again: a fresh delay
    // Had the first 8 still counted, the total of 16 would exceed the delay of 10 and the output
    // would be off; the next 3 make 11 in the new CC period.
    link.sim.advanceClock(8);
    EXPECT_EQ(link.ask("OUTPUT:STATE?"), "1");
    link.sim.advanceClock(3);
    EXPECT_EQ(link.ask("OUTPUT:STATE?"), "0");
}

}  // namespace
