#include <gtest/gtest.h>

#include <string>

#include "supply_link.h"

namespace {

using simtest::LineClient;
using simtest::SupplyLink;

TEST(Faults, SilentQueryIsExecutedButNotAnswered) {
  SupplyLink link;
  link.sim.fault("SILENT MATCH SOURCE:VOLTAGE");
  link.io.send("SOURCE:VOLTAGE 3;VOLTAGE?\r");
  link.io.send("SOURCE:CURRENT?\r");
  EXPECT_EQ(link.io.readRaw(), "+1.50000E+02\r");  // the first reply belongs to the second query
  EXPECT_EQ(link.sim.control("SOURCE:VOLTAGE?"), "+3.00000E+00");

  link.sim.fault("NONE");
  EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), "+3.00000E+00");
}

TEST(Faults, ReplacedRepliesKeepTheTerminator) {
  struct Case {
    const char* fault;
    std::string reply;
  };
  const Case cases[] = {
      {"OVERSIZE", std::string(300, 'A') + "\r"},
      {"GARBLE MATCH *IDN", "#%&GARBLED&%#\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SupplyLink link;
    link.sim.fault(c.fault);
    link.io.send("*IDN?\r");
    EXPECT_EQ(link.io.readRaw(), c.reply);
  }
}

TEST(Faults, GarbleLeavesOtherHeadersAlone) {
  SupplyLink link;
  link.sim.fault("GARBLE MATCH measure:voltage");
  EXPECT_EQ(link.ask("MEASURE:VOLTAGE?").find_first_of("0123456789"), std::string::npos);
  EXPECT_EQ(link.ask("MEASURE:CURRENT?"), "+0.00000E+00");
}

TEST(Faults, DropClosesOnlyTheClientThatSentTheLineAndOnlyOnce) {
  SupplyLink link;
  LineClient victim = LineClient::tcp(link.sim.port());
  link.sim.fault("DROP MATCH OUTPUT:STATE");
  victim.send("OUTPUT:STATE 1\r");
  EXPECT_TRUE(victim.waitClosed());
  EXPECT_EQ(link.ask("OUTPUT:STATE?"), "0");  // the dropped line was never executed
  link.tell("OUTPUT:STATE 1");
  EXPECT_EQ(link.ask("OUTPUT:STATE?"), "1");
  EXPECT_EQ(link.sim.log(), (std::vector<std::string>{"OUTPUT:STATE 1\r", "OUTPUT:STATE?\r", "OUTPUT:STATE 1\r",
                                                      "OUTPUT:STATE?\r"}));
}

TEST(Faults, SlowRepliesStayInOrder) {
  SupplyLink link;
  link.sim.fault("SLOW 600000 MATCH *IDN");
  link.io.send("*IDN?\r*OPC?\r");
  ASSERT_EQ(link.sim.log(2).size(), 2u);
  link.sim.state();  // one more turn of the simulator: anything due is on the wire now
  EXPECT_EQ(link.io.pending(), "");  // *OPC? waits behind the held reply

  SupplyLink quick;
  quick.sim.fault("SLOW 30");
  quick.io.send("*IDN?\r*OPC?\r");
  EXPECT_EQ(quick.io.readRaw(), "Valdring, QRV100-150, SN123456, 1.01, 1.01\r");
  EXPECT_EQ(quick.io.readRaw(), "1\r");
}

TEST(Faults, ControlConnectionIsNeverFaulted) {
  SupplyLink link;
  link.sim.fault("SILENT");
  link.sim.fault("OVERSIZE");
  EXPECT_EQ(link.sim.control("*OPC?"), "1");
  EXPECT_THROW(link.sim.fault("SLOW"), std::runtime_error);
  EXPECT_THROW(link.sim.fault("MELT"), std::runtime_error);
}

TEST(Faults, CannedRepliesStandInForTheSupply) {
  SupplyLink link;
  link.sim.cannedReply("*idn?", "Acme\\r\\nPSU");
  link.sim.cannedReply("MEASURE:VOLTAGE?", "1.5\\c");
  link.io.send("*IDN?\r");
  EXPECT_EQ(link.io.readRaw(), "Acme\r");
  EXPECT_EQ(link.io.readRaw(), "\n");
  EXPECT_EQ(link.io.readRaw(), "PSU\r");
  link.io.send("MEASURE:VOLTAGE?\r*OPC?\r");
  EXPECT_EQ(link.io.readRaw(), "1.51\r");  // no terminator after the canned bytes

  EXPECT_EQ(link.sim.control("SIM:REPLY:CLEAR"), "OK");
  EXPECT_EQ(link.ask("MEASURE:VOLTAGE?"), "+0.00000E+00");
}

}  // namespace
