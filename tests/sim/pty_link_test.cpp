/*
 * Runs the simulator with a pseudo-terminal and checks that serial clients drive the same supply
 * and line log as TCP clients, that the path can be reopened, and that a dropped line leaves it
 * usable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_client.h"
#include "sim_fixture.h"
#include "supply_link.h"

namespace {

using simtest::LineClient;
using simtest::Sim;

TEST(PtyLink, ServesTheSameSupplyAndOutlivesItsClients) {
    Sim sim(simtest::ptyOptions());
    ASSERT_FALSE(sim.ptyPath().empty());
    {
        LineClient serial = LineClient::serial(sim.ptyPath());
        serial.send("SOURCE:VOLTAGE 4.5\r");
        EXPECT_EQ(serial.query("SOURCE:VOLTAGE?"), "+4.50000E+00");
    }
    for (int opening = 0; opening < 2; ++opening) {
        LineClient serial = LineClient::serial(sim.ptyPath());
        EXPECT_EQ(serial.query("*OPC?"), "1") << opening;
    }
    // TCP still sees the same supply.
    LineClient tcp = LineClient::tcp(sim.port());
    EXPECT_EQ(tcp.query("SOURCE:VOLTAGE?"), "+4.50000E+00");
    EXPECT_EQ(sim.log(5), (std::vector<std::string>{"SOURCE:VOLTAGE 4.5\r", "SOURCE:VOLTAGE?\r", "*OPC?\r", "*OPC?\r",
                                                    "SOURCE:VOLTAGE?\r"}));
}

TEST(PtyLink, DropLosesTheLineButKeepsThePort) {
    Sim sim(simtest::ptyOptions());
    sim.fault("DROP MATCH *IDN");
    LineClient serial = LineClient::serial(sim.ptyPath());
    serial.send("*IDN?\r");
    // The dropped line yields no reply, so the first answer read here belongs to *OPC?; an
    // identity string arriving late would fail the comparison.
    EXPECT_EQ(serial.query("*OPC?"), "1");
}

}  // namespace
