// What korvel-mqtt accepts as its configuration and how it keeps the broker
// password: from the file the configuration names, never shown anywhere.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "bridge_process.h"
#include "broker.h"
#include "mqtt_client.h"
#include "sim_fixture.h"

namespace bridgetest {
namespace {

constexpr const char* kSupply = "[[supply]]\nid = \"psu1\"\nresource = \"TCPIP0::127.0.0.1::5025::SOCKET\"\n";

TEST(BridgeConfig, AFaultyConfigurationIsRefusedNamingWhatIsWrong) {
    TempDir dir;
    dir.write("empty-password", "\n");
    const struct {
        const char* name;
        std::string text;
        std::string says;
    } cases[] = {
        {"syntax", "[broker\n", "faulty.toml:1:"},
        {"misspelt key", std::string("[broker]\nhots = \"x\"\n") + kSupply, "unknown key 'hots'"},
        {"misspelt supply key", std::string(kSupply) + "read-onyl = true\n", "unknown key 'read-onyl'"},
        {"topic characters in an id", "[[supply]]\nid = \"psu/#\"\nresource = \"r\"\n", "'id' must be"},
        {"upper case id", "[[supply]]\nid = \"PSU1\"\nresource = \"r\"\n", "'id' must be"},
        {"the same id twice", std::string(kSupply) + kSupply, "id 'psu1' is used twice"},
        {"no supply", "[broker]\nport = 1883\n", "no [[supply]] is configured"},
        {"no resource", "[[supply]]\nid = \"psu1\"\n", "'resource' is required"},
        {"interval too short", std::string(kSupply) + "interval = 0\n",
         "'interval' must be a number from 0.05 to 3600"},
        {"limit not a number", std::string(kSupply) + "[supply.limits]\nvoltage = \"30\"\n",
         "'voltage' must be a number"},
        {"port out of range", std::string("[broker]\nport = 70000\n") + kSupply, "'port' must be from 1 to 65535"},
        {"password without a user", std::string("[broker]\npassword-file = \"/x\"\n") + kSupply, "needs a 'username'"},
        {"TLS without a CA", std::string("[broker.tls]\ncert-file = \"a\"\nkey-file = \"b\"\n") + kSupply,
         "'ca-file' is required"},
        {"password file missing",
         std::string("[broker]\nusername = \"u\"\npassword-file = \"") + dir.file("none") + "\"\n" + kSupply,
         "cannot read the password file"},
        {"password file empty",
         std::string("[broker]\nusername = \"u\"\npassword-file = \"") + dir.file("empty-password") + "\"\n" + kSupply,
         "is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("faulty.toml", c.text);
        const std::string log = "check-" + std::to_string(&c - cases) + ".log";
        ChildProcess check({bridgeProgram(), "--check", "--config", dir.file("faulty.toml")}, dir.file(log));
        int status = -1;
        ASSERT_TRUE(check.waitExit(std::chrono::seconds(10), &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_NE(dir.read(log).find(c.says), std::string::npos) << dir.read(log);
    }
}

TEST(BridgeConfig, ThePasswordComesFromItsFileAndIsNeverShown) {
    const std::string password = "Pa55-from-the-file";
    Broker broker({Credentials{"korvel", password}});
    simtest::Sim sim;
    TempDir dir;
    dir.write("right", password + "\n");
    dir.write("wrong", "Wr0ng-from-the-file\n");
    BridgeSupply psu1;
    psu1.id = "psu1";
    psu1.resource = sim.tcpResource();

    MqttClient watcher(broker.port(), "korvel", password);
    watcher.subscribe("homie/#");
    {
        BridgeProcess bridge(broker.port(), {psu1},
                             "username = \"korvel\"\npassword-file = \"" + dir.file("right") + "\"\n");
        ASSERT_TRUE(watcher.waitForPayload(BridgeProcess::topic("psu1", "link"), "ready")) << bridge.output();
        std::ifstream cmdline("/proc/" + std::to_string(bridge.pid()) + "/cmdline");
        const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        EXPECT_EQ(arguments.find(password), std::string::npos);
        bridge.signal(SIGTERM);
        ASSERT_TRUE(bridge.waitExit(std::chrono::seconds(10)));
        EXPECT_EQ(bridge.output().find(password), std::string::npos) << bridge.output();
    }
    {
        // A refused password is said to be refused, and not shown either.
        BridgeProcess bridge(broker.port(), {psu1},
                             "username = \"korvel\"\npassword-file = \"" + dir.file("wrong") + "\"\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (bridge.output().find("refused the connection") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(bridge.output().find("refused the connection"), std::string::npos) << bridge.output();
        EXPECT_EQ(bridge.output().find("Wr0ng"), std::string::npos) << bridge.output();
    }
}

TEST(BridgeConfig, OverTlsTheBrokerMustProveItselfWithTheConfiguredAuthority) {
    Broker broker({std::nullopt, true});
    simtest::Sim sim;
    BridgeSupply psu1;
    psu1.id = "psu1";
    psu1.resource = sim.tcpResource();
    // The watcher listens on the broker's plain listener; the bridge uses TLS.
    MqttClient watcher(broker.port());
    watcher.subscribe("homie/#");
    {
        BridgeProcess bridge(broker.tlsPort(), {psu1}, "[broker.tls]\nca-file = \"" + tlsDir() + "/ca.crt\"\n");
        ASSERT_TRUE(watcher.waitForPayload(BridgeProcess::deviceTopic("$state"), "ready")) << bridge.output();
        bridge.signal(SIGTERM);
        ASSERT_TRUE(watcher.waitForPayload(BridgeProcess::deviceTopic("$state"), "disconnected")) << bridge.output();
    }
    {
        // A broker whose certificate another authority signed is not talked to.
        const size_t mark = watcher.mark();
        BridgeProcess bridge(broker.tlsPort(), {psu1}, "[broker.tls]\nca-file = \"" + tlsDir() + "/other-ca.crt\"\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (bridge.output().find("cannot reach the broker") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(bridge.output().find("cannot reach the broker"), std::string::npos) << bridge.output();
        EXPECT_FALSE(
            watcher.waitForPayload(BridgeProcess::deviceTopic("$state"), "ready", mark, std::chrono::milliseconds(0)));
    }
}

}  // namespace
}  // namespace bridgetest
