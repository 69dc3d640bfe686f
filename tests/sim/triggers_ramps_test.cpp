/*
 * Exercises trigger presets and timed ramps of the simulated supply through a SupplyLink: the
 * tests send SCPI lines with tell, read settings back with ask or askNumber and fetch errors with
 * nextError. Time passes through link.sim.advanceClock instead of sleeping, so a ramp of a million
 * simulated seconds finishes at once. Exact strings are compared where a value must have settled,
 * and EXPECT_NEAR is used where real time spent on a moving ramp can shift the reading.
 */
#include <gtest/gtest.h>

#include <string>

#include "supply_link.h"

namespace {

using simtest::SupplyLink;

// The readings expected after the trigger, starting from 5 V and 1 A with presets of 24 V and 3 A:
// type 1 applies the voltage alone, type 2 the current alone, type 3 both.
struct TriggerCase {
    int type;
    const char* volts;
    const char* amps;
};

TEST(TriggersAndRamps, TriggerTypeAppliesItsPresets) {
    const TriggerCase cases[] = {
        {1, "+2.40000E+01", "+1.00000E+00"},
        {2, "+5.00000E+00", "+3.00000E+00"},
        {3, "+2.40000E+01", "+3.00000E+00"},
    };
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.type);
        SupplyLink link;
        link.tell("SOURCE:VOLTAGE 5");
        link.tell("SOURCE:CURRENT 1");
        link.tell("SOURCE:VOLTAGE:TRIGGERED 24");
        link.tell("SOURCE:CURRENT:TRIGGERED 3");
        EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), "+5.00000E+00");  // a preset alone changes nothing
        link.tell("TRIGGER:TYPE " + std::to_string(c.type));
        EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), c.volts);
        EXPECT_EQ(link.ask("SOURCE:CURRENT?"), c.amps);
        EXPECT_EQ(link.nextError(), "0, No Error");
    }
}

TEST(TriggersAndRamps, BadPresetIsNotArmedAndBadTypeIsRejected) {
    SupplyLink link;
    link.tell("SOURCE:VOLTAGE 5");
    // The refused value must not arm anything, so the type 1 trigger below has to leave 5 V.
    link.tell("SOURCE:VOLTAGE:TRIGGERED 101");
    EXPECT_EQ(link.nextError(), "-222, \"Data out of range\"");
    link.tell("TRIGGER:TYPE 1");
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), "+5.00000E+00");

    // This preset is valid, so the 5 V readings below show that type 4 applies nothing and that
    // after TRIGGER:ABORT even type 3 finds no 7 V to apply.
    link.tell("SOURCE:VOLTAGE:TRIGGERED 7");
    link.tell("TRIGGER:TYPE 4");
    EXPECT_EQ(link.nextError(), "-222, \"Data out of range\"");
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), "+5.00000E+00");

    link.tell("TRIGGER:ABORT");
    link.tell("TRIGGER:TYPE 3");
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), "+5.00000E+00");
}

// Ramps run on the simulated clock; the real time a test takes moves them too,
// so readings are compared with a margin that tens of seconds would not use up.
constexpr double kDrift = 1e-3;
constexpr double kLong = 1e6;  // seconds: a ramp of 40 V over this moves 4e-5 V per real second

TEST(TriggersAndRamps, RampMovesLinearlyAndStopsAtTheTarget) {
    SupplyLink link;
    link.tell("SOURCE:VOLTAGE 10");
    link.tell("SOURCE:VOLTAGE:RAMP 50 1000000");
    EXPECT_NEAR(link.askNumber("SOURCE:VOLTAGE?"), 10.0, kDrift);
    // A quarter of the ramp gives 10 + 40/4 = 20 V; the next half makes it three quarters, 10 + 30
    // = 40 V. The last advance runs past the end, so the target is compared exactly.
    link.sim.advanceClock(kLong / 4);
    EXPECT_NEAR(link.askNumber("SOURCE:VOLTAGE?"), 20.0, kDrift);
    link.sim.advanceClock(kLong / 2);
    EXPECT_NEAR(link.askNumber("SOURCE:VOLTAGE?"), 40.0, kDrift);
    link.sim.advanceClock(kLong);
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), "+5.00000E+01");

    link.tell("SOURCE:CURRENT:RAMP 2 0");  // no time: at once
    EXPECT_EQ(link.ask("SOURCE:CURRENT?"), "+2.00000E+00");
    link.tell("SOURCE:CURRENT:RAMP 151 5");
    EXPECT_EQ(link.nextError(), "-222, \"Data out of range\"");
    EXPECT_EQ(link.ask("SOURCE:CURRENT?"), "+2.00000E+00");
}

TEST(TriggersAndRamps, AbortStopsARampWhereItIs) {
    SupplyLink link;
    link.tell("SOURCE:CURRENT 0");
    link.tell("SOURCE:CURRENT:RAMP 100 1000000");
    link.sim.advanceClock(kLong / 2);
    link.tell("TRIGGER:ABORT");
    // The clock passes the ramp's planned end, so a reading near 50 A, half of 100 A, shows that
    // it no longer moves.
    link.sim.advanceClock(kLong);
    EXPECT_NEAR(link.askNumber("SOURCE:CURRENT?"), 50.0, kDrift);
}

TEST(TriggersAndRamps, TriggeredRampWaitsForRampTriggerAndAbortDropsIt) {
    SupplyLink link;
    link.tell("SOURCE:VOLTAGE 0");
    link.tell("SOURCE:CURRENT 10");
    link.tell("SOURCE:VOLTAGE:RAMP:TRIGGERED 40 1000000");
    link.tell("SOURCE:CURRENT:RAMP:TRIGGERED 20 0");
    // A whole ramp duration goes by before the trigger and must not count towards the ramp.
    link.sim.advanceClock(kLong);
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), "+0.00000E+00");

    // One trigger starts both ramps: the current, with no time, jumps to 20 A, while the voltage
    // needs half its duration to reach 20 V.
    link.tell("TRIGGER:RAMP");
    EXPECT_EQ(link.ask("SOURCE:CURRENT?"), "+2.00000E+01");
    link.sim.advanceClock(kLong / 2);
    EXPECT_NEAR(link.askNumber("SOURCE:VOLTAGE?"), 20.0, kDrift);

    link.tell("SOURCE:VOLTAGE 1");  // a direct setting ends the ramp
    link.tell("TRIGGER:ABORT");
    link.tell("TRIGGER:RAMP");  // nothing armed any more
    link.sim.advanceClock(kLong);
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), "+1.00000E+00");
    EXPECT_EQ(link.nextError(), "0, No Error");
}

TEST(TriggersAndRamps, RampIntoTheProtectionLevelTrips) {
    SupplyLink link;
    link.tell("SOURCE:VOLTAGE:PROTECTION 30");
    link.tell("SOURCE:VOLTAGE 10");
    link.tell("OUTPUT:STATE 1");
    link.tell("SOURCE:VOLTAGE:RAMP 40 100");
    // The ramp from 10 V to 40 V in 100 s crosses the 30 V level after about 67 s, well within
    // this step.
    link.sim.advanceClock(200);
    EXPECT_EQ(link.ask("OUTPUT:STATE?"), "0");
    EXPECT_EQ(link.ask("STATUS:PROTECTION:EVENT?"), "8");
}

}  // namespace
