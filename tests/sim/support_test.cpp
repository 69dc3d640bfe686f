/*
 * Checks the test helpers themselves: a simulator that fails to start throws with its output, a
 * running one reports its resource name, and the scripted TCP peer plays its steps in order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "line_client.h"
#include "sim_fixture.h"
#include "supply_link.h"
#include "tcp_peer.h"

namespace {

using simtest::LineClient;
using simtest::Sim;
using simtest::TcpPeer;

TEST(SupportLibrary, SimThatCannotStartThrowsWithItsOutput) {
    try {
        Sim sim(simtest::argOptions({"--no-such-option"}));
        // Reached only if the constructor did not throw.
        FAIL() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("--no-such-option"), std::string::npos) << e.what();
    }
}

TEST(SupportLibrary, SimReportsItsResourceName) {
    Sim sim;
    EXPECT_EQ(sim.tcpResource(), "TCPIP0::127.0.0.1::" + std::to_string(sim.port()) + "::SOCKET");
    EXPECT_EQ(sim.ptyPath(), "");
}

TEST(SupportLibrary, TcpPeerFollowsItsScript) {
    TcpPeer peer;
    peer.reply("first\r");
    peer.silent();
    peer.reply("no terminator");
    peer.closeAfter();
    LineClient client = LineClient::tcp(peer.port());
    client.send("A\r");
    EXPECT_EQ(client.readRaw(), "first\r");
    // Each received line uses up one step of the script: B meets the silence, C gets the
    // unterminated reply and D the close. CR LF counts as one terminator.
    client.send("B\r\nC\n");
    client.send("D\r");
    EXPECT_TRUE(client.waitClosed());
    EXPECT_EQ(client.pending(), "no terminator");
    EXPECT_EQ(peer.waitReceived(4), (std::vector<std::string>{"A\r", "B\r\n", "C\n", "D\r"}));

    // With true the peer closes the connection once this reply is sent.
    peer.reply("bye\n", true);
    LineClient again = LineClient::tcp(peer.port());
    again.send("E\r");
    EXPECT_EQ(again.readRaw(), "bye\n");
    EXPECT_TRUE(again.waitClosed());
    EXPECT_EQ(peer.connections(), 2u);
}

}  // namespace
