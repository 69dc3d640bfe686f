/*
 * Sends network and baud rate settings and checks the form in which the supply gives them back,
 * which can differ from what was sent: BLINKON returns as 1, and 19200.000000 as +1.92000E+04. The
 * MAC address is only queried.
 */
#include <gtest/gtest.h>

#include "supply_link.h"

namespace {

using simtest::SupplyLink;

TEST(Network, SettingsReadBackAsTheSupplyKeepsThem) {
    const simtest::ReadBack cases[] = {
        {"SYST:NET:IP 10.0.0.5", "SYST:NET:IP?", "10.0.0.5"},
        {"SYST:NET:MASK 255.255.0.0", "SYST:NET:MASK?", "255.255.0.0"},
        {"SYST:NET:GATE 10.0.0.1", "SYST:NET:GATE?", "10.0.0.1"},
        {"SYST:NET:DNS 10.0.0.2", "SYST:NET:DNS?", "10.0.0.2"},
        {"SYST0:NET:HOST qrv-lab", "SYST0:NET:HOST?", "qrv-lab"},
        {"SYST:NET:DESC Bench 3 \"left\"", "SYST:NET:DESC?", "Bench 3 \"left\""},
        {"SYST:NET:PORT 8003", "SYST:NET:PORT?", "8003"},
        {"SYST:NET:AUTOIP 65535", "SYST:NET:AUTOIP?", "65535"},
        {"SYST:NET:DHCPMODE 0", "SYST:NET:DHCPMODE?", "0"},
        {"SYST:NET:LANLED BLINKON", "SYST:NET:LANLED?", "1"},
        {"SYST:NET:LANLED blinkoff", "SYST:NET:LANLED?", "0"},
        {"SYST:SLAVEBAUD 19200.000000", "SYST:SLAVEBAUD?", "+1.92000E+04"},
        {nullptr, "SYST:NET:MAC?", "00:1A:2B:3C:4D:5E"},
    };
    SupplyLink link;
    simtest::expectReadBacks(link, cases);
    // The query answers with a digit, but the command takes only the words. The second error query
    // shows that the refusal left one error and no more.
    link.tell("SYST:NET:LANLED 1");
    EXPECT_EQ(link.nextError(), "-104, \"Data type error\"");
    EXPECT_EQ(link.nextError(), "0, No Error");
}

}  // namespace
