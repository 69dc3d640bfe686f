/*
 * Checks the faults the simulator can be told to play: lost, late, replaced or cut replies and
 * dropped connections. A test sets a fault through link.sim, sends lines over an ordinary client
 * connection and compares the raw bytes that come back. The control connection and the record log
 * show what the supply really did, because faults do not touch the control connection. A fresh
 * SupplyLink per test or case keeps one fault from reaching the next.
 */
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
    // SILENT is still in force here, so the voltage has to be read over the control connection. It
    // shows that the set half of the unanswered line was run.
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
    // The garbled text holds no digit while a real reading does, so a search for digits tells them
    // apart. The lower-case MATCH text also shows that case does not matter.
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
    // Matches the fault's header too, but the fault was used up by the victim, so this line runs.
    // The log below still lists the victim's line: it was recorded, though not executed.
    link.tell("OUTPUT:STATE 1");
    EXPECT_EQ(link.ask("OUTPUT:STATE?"), "1");
    EXPECT_EQ(link.sim.log(),
              (std::vector<std::string>{"OUTPUT:STATE 1\r", "OUTPUT:STATE?\r", "OUTPUT:STATE 1\r", "OUTPUT:STATE?\r"}));
}

TEST(Faults, CutSendsPartOfTheReplyThenHangsUpOnce) {
    struct Case {
        const char* fault;
        const char* sent;      // what the victim sends, in order
        std::string received;  // all it gets before the simulator hangs up
    };
    const Case cases[] = {
        {"CUT 5 MATCH *IDN", "*IDN?\r", "Valdr"},
        {"CUT 0", "*IDN?\r", ""},
        // Longer than the reply: all of it, terminator included, then the close.
        {"CUT 4000 MATCH *OPC", "*OPC?\r", "1\r"},
        // A command has no reply to cut; the next query is cut instead, and
        // lines after the cut one are neither run nor recorded.
        {"CUT 3 MATCH SOURCE:VOLTAGE", "SOURCE:VOLTAGE 5\rSOURCE:VOLTAGE?\rSOURCE:VOLTAGE 9\r", "+5."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        SupplyLink link;
        LineClient victim = LineClient::tcp(link.sim.port());
        link.sim.fault(c.fault);
        victim.send(c.sent);
        // Wait for the close first; only then is what pending returns all that the victim will
        // get.
        EXPECT_TRUE(victim.waitClosed());
        EXPECT_EQ(victim.pending(), c.received);
        // In the last case the 5 was set before the cut and the 9 came after it, so the supply
        // must still hold 5. The other cases send no voltage and leave 0.
        EXPECT_EQ(link.sim.control("SOURCE:VOLTAGE?"),
                  std::string(c.sent).find("VOLTAGE 5") != std::string::npos ? "+5.00000E+00" : "+0.00000E+00");
        // Used up: the next client's query is answered whole.
        EXPECT_EQ(link.ask("*OPC?"), "1");
    }
    SupplyLink link;
    EXPECT_THROW(link.sim.fault("CUT"), std::runtime_error);
    EXPECT_THROW(link.sim.fault("CUT -1"), std::runtime_error);
    EXPECT_THROW(link.sim.fault("CUT 2.5 MATCH *IDN"), std::runtime_error);
}

TEST(Faults, OversizeTakesAnExactLength) {
    SupplyLink link;
    link.sim.fault("OVERSIZE 255 MATCH *IDN");
    link.io.send("*IDN?\r");
    // The length counts the filler only: 255 letters and then the terminator, 256 bytes in all.
    EXPECT_EQ(link.io.readRaw(), std::string(255, 'A') + "\r");
    EXPECT_EQ(link.ask("*OPC?"), "1");
    EXPECT_THROW(link.sim.fault("OVERSIZE 70000"), std::runtime_error);
}

TEST(Faults, OutputWaitReturnsOnceHeldRepliesAreOnTheWire) {
    SupplyLink link;
    link.sim.fault("SLOW 200 MATCH *IDN");
    link.io.send("*IDN?\r");
    // Waiting for the record first makes sure the query has arrived; otherwise there might be no
    // held reply yet to wait for.
    ASSERT_EQ(link.sim.log(1).size(), 1u);
    EXPECT_TRUE(link.sim.waitRepliesSent());
    EXPECT_EQ(link.io.pending(), "Valdring, QRV100-150, SN123456, 1.01, 1.01\r");

    // A hold this long outlasts the 50 ms wait below, which must then report false.
    link.sim.fault("SLOW 600000 MATCH *OPC");
    link.io.send("*OPC?\r");
    ASSERT_EQ(link.sim.log(2).size(), 2u);
    EXPECT_FALSE(link.sim.waitRepliesSent(std::chrono::milliseconds(50)));
}

TEST(Faults, SlowRepliesStayInOrder) {
    SupplyLink link;
    link.sim.fault("SLOW 600000 MATCH *IDN");
    link.io.send("*IDN?\r*OPC?\r");
    ASSERT_EQ(link.sim.log(2).size(), 2u);
    link.sim.state();                  // one more turn of the simulator: anything due is on the wire now
    EXPECT_EQ(link.io.pending(), "");  // *OPC? waits behind the held reply

    // With a short delay and no MATCH, both replies are held and must still arrive in the order of
    // the queries.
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
    // The doubled backslashes send the escapes as text, and the simulator turns them into bytes.
    // readRaw stops at a CR or an LF, so the one reply arrives as three pieces, the last ending
    // with the supply's own terminator.
    EXPECT_EQ(link.io.readRaw(), "Acme\r");
    EXPECT_EQ(link.io.readRaw(), "\n");
    EXPECT_EQ(link.io.readRaw(), "PSU\r");
    link.io.send("MEASURE:VOLTAGE?\r*OPC?\r");
    // The \c suppresses the terminator, so 1.5 runs straight into the 1 that answers *OPC?.
    EXPECT_EQ(link.io.readRaw(), "1.51\r");  // no terminator after the canned bytes

    EXPECT_EQ(link.sim.control("SIM:REPLY:CLEAR"), "OK");
    EXPECT_EQ(link.ask("MEASURE:VOLTAGE?"), "+0.00000E+00");
}

}  // namespace
