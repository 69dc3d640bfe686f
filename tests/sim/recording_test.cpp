#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supply_link.h"

namespace {

using simtest::LineClient;
using simtest::SupplyLink;

using Records = std::vector<std::string>;

TEST(Recording, EveryLineIsKeptWithItsTerminatorBytes) {
    SupplyLink link;
    link.io.send("*CLS\r");
    link.io.send("SOURCE:VOLTAGE 1.000000\n");
    link.io.send("*OPC?\r\n");
    link.io.send("A\r\r");
    link.io.send(std::string("B\x01\xff\\", 4) + "\r");
    link.sim.control("*IDN?");  // control lines are not recorded
    EXPECT_EQ(link.io.readRaw(), "1\r");
    EXPECT_EQ(link.sim.log(),
              (Records{"*CLS\r", "SOURCE:VOLTAGE 1.000000\n", "*OPC?\r\n", "A\r\r", std::string("B\x01\xff\\\r", 5)}));
    // The wire form escapes what would break a line.
    EXPECT_EQ(link.sim.control("SIM:LOG?"),
              "5\n*CLS\\r\nSOURCE:VOLTAGE 1.000000\\n\n*OPC?\\r\\n\nA\\r\\r\nB\\x01\\xFF\\\\\\r");

    link.sim.clearLog();
    EXPECT_EQ(link.sim.log(), Records{});
    link.tell("*RST");
    EXPECT_EQ(link.sim.log(), Records{"*RST\r"});
}

TEST(Recording, DumpsFarLargerThanAConnectionMayQueueComeWhole) {
    // 3 MB of lines: three times what a connection may hold queued, a fifth
    // of what the recorder keeps.
    SupplyLink link;
    const std::string line = "SYST:NET:DESC " + std::string(1000, 'd') + "\r";
    constexpr size_t kLines = 3000;
    std::string burst;
    for (size_t i = 0; i < kLines; ++i) burst += line;
    link.io.send(burst);

    const Records waited = link.sim.log(kLines);  // SIM:LOG:WAIT
    ASSERT_EQ(waited.size(), kLines);
    EXPECT_EQ(waited, Records(kLines, line));
    EXPECT_EQ(link.sim.log(), Records(kLines, line));  // SIM:LOG?
    const auto origins = link.sim.originLog();         // SIM:LOG:ORIGIN?
    ASSERT_EQ(origins.size(), kLines);
    EXPECT_EQ(origins.back().bytes, line);

    // A line sent behind a dump is answered after all of it.
    LineClient control = LineClient::tcp(link.sim.port());
    EXPECT_EQ(control.query("SIM:CONTROL"), "OK");
    control.send("SIM:LOG?\r*OPC?\r");
    EXPECT_EQ(control.readRaw(), std::to_string(kLines) + "\n");
    const std::string escaped = line.substr(0, line.size() - 1) + "\\r\n";
    for (size_t i = 0; i < kLines; ++i) ASSERT_EQ(control.readRaw(), escaped) << "record " << i;
    EXPECT_EQ(control.readRaw(), "1\r");
}

TEST(Recording, UnterminatedBytesOfAVanishedClientAreKept) {
    SupplyLink link;
    {
        LineClient other = LineClient::tcp(link.sim.port());
        other.send("*CLS\rSOURCE:VOLT");
    }
    EXPECT_EQ(link.sim.log(2), (Records{"*CLS\r", "SOURCE:VOLT"}));
}

TEST(Recording, TwoClientsAreServedIndependently) {
    SupplyLink link;
    LineClient second = LineClient::tcp(link.sim.port());
    link.io.send("SOURCE:VOLT");  // half a line stays pending on the first client
    EXPECT_EQ(second.query("*OPC?"), "1");
    link.io.send("AGE 7\r");
    EXPECT_EQ(second.query("SOURCE:VOLTAGE?"), "+7.00000E+00");
    {
        LineClient third = LineClient::tcp(link.sim.port());
        third.send("*IDN?\r");  // and leaves without reading
    }
    ASSERT_EQ(link.sim.log(4).size(), 4u);
    EXPECT_EQ(link.ask("*OPC?"), "1");
    EXPECT_EQ(second.query("*OPC?"), "1");
    EXPECT_EQ(link.sim.log(),
              (Records{"*OPC?\r", "SOURCE:VOLTAGE 7\r", "SOURCE:VOLTAGE?\r", "*IDN?\r", "*OPC?\r", "*OPC?\r"}));
}

// Each record names its client, and its arrival window never puts it wholly
// before a line that really came earlier: a line sent only once the answer to
// another had come back must not look older than that one.
TEST(Recording, OriginsNameTheClientAndNeverInvertTheOrder) {
    SupplyLink link;
    LineClient second = LineClient::tcp(link.sim.port());
    link.sim.clearLog();
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(link.ask("*OPC?"), "1");
        EXPECT_EQ(second.query("*OPC?"), "1");
    }
    link.tell("*CLS");
    EXPECT_EQ(link.ask("*OPC?"), "1");

    std::vector<simtest::Sim::Origin> log = link.sim.originLog();
    ASSERT_EQ(log.size(), 42u);
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(log[i].bytes, "*OPC?\r");
        EXPECT_EQ(log[i].client, log[i % 2].client);
    }
    EXPECT_NE(log[0].client, log[1].client);
    EXPECT_EQ(log[40].bytes, "*CLS\r");
    EXPECT_EQ(log[40].client, log[0].client);
    for (const simtest::Sim::Origin& o : log) EXPECT_LE(o.afterUs, o.untilUs) << o.bytes;
    for (size_t i = 1; i < 41; ++i)
        EXPECT_GT(log[i].untilUs, log[i - 1].afterUs) << "record " << i << " shown as older than record " << i - 1;
}

TEST(Recording, ControlConnectionRunsScpiAndSeesEarlierLines) {
    SupplyLink link;
    link.tell("SOURCE:VOLTAGE 12.5");
    EXPECT_EQ(link.sim.control("SOURCE:VOLTAGE?"), "+1.25000E+01");
    EXPECT_EQ(link.sim.control("SOURCE:CURRENT 3"), "");
    EXPECT_EQ(link.ask("SOURCE:CURRENT?"), "+3.00000E+00");
    EXPECT_EQ(link.sim.stateValue("volts"), "12.5");
    EXPECT_EQ(link.sim.control("SIM:NOSUCH").rfind("ERR", 0), 0u);
}

TEST(Recording, LogWaitForACountBeyondAnyIntegerAnswersAtTheDeadline) {
    SupplyLink link;
    link.tell("*CLS");
    EXPECT_EQ(link.sim.control("SIM:LOG:WAIT 1e300 0"), "1\n*CLS\\r");
    EXPECT_EQ(link.ask("*OPC?"), "1");
}

}  // namespace
