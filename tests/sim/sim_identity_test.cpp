/*
 * Checks on a fresh simulator that the identity query is answered with a carriage return and
 * logged with its own terminator.
 */
#include <gtest/gtest.h>

#include "line_client.h"
#include "sim_fixture.h"

namespace {

using simtest::LineClient;
using simtest::Sim;

TEST(SimIdentity, AnswersIdentityWithCarriageReturn) {
  Sim sim;
  LineClient client = LineClient::tcp(sim.port());
  client.send("*IDN?\r");
  EXPECT_EQ(client.readRaw(), "Valdring, QRV100-150, SN123456, 1.01, 1.01\r");
  EXPECT_EQ(sim.log(), (std::vector<std::string>{"*IDN?\r"}));
}

}  // namespace
