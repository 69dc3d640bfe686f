// What korvel-mqtt accepts as its configuration and how it keeps the broker
// password: from the file the configuration names, never shown anywhere.
#include <signal.h>
#include <sys/stat.h>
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

// The smallest supply section the tests build on. In TOML a key belongs to the last header above
// it, so the cases put [broker] text before this and faulty supply keys after it: kSupply followed
// by "read-onyl = true" puts that key into psu1.
constexpr const char* kSupply = "[[supply]]\nid = \"psu1\"\nresource = \"TCPIP0::127.0.0.1::5025::SOCKET\"\n";

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A file only its owner may read, as a secret's file must be.
void writePrivate(const TempDir& dir, const std::string& name, const std::string& text) {
    // The mode is set after the write because the stream creates the file with whatever the umask
    // leaves. A failed ASSERT_EQ returns only from this helper; the calling test goes on.
    dir.write(name, text);
    ASSERT_EQ(::chmod(dir.file(name).c_str(), 0600), 0);
}

// Runs `korvel-mqtt --check` and expects exit 2 with `says` in its output.
void expectRefused(const TempDir& dir, const std::string& configFile, const std::string& log, const std::string& says) {
    // The log takes both standard output and standard error. If the check hangs, ASSERT_TRUE
    // leaves this helper, the destructor stops the child and the caller goes on to its next case.
    ChildProcess check({bridgeProgram(), "--check", "--config", configFile}, dir.file(log));
    int status = -1;
    ASSERT_TRUE(check.waitExit(std::chrono::seconds(10), &status)) << "still running";
    // Death by a signal and the 127 of a program that could not be executed both fail here; only
    // exit status 2 passes.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(dir.read(log).find(says), std::string::npos) << dir.read(log);
}

// Each text is built around one fault, and the expected words must name it, so a refusal for some
// other reason does not pass.
TEST(BridgeConfig, AFaultyConfigurationIsRefusedNamingWhatIsWrong) {
    TempDir dir;
    // Only a line end: the file is not empty in bytes, but the password in it is.
    writePrivate(dir, "empty-password", "\n");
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
        // &c - cases is the index of the case and gives each its own log. Logs are opened for
        // appending, so in a shared one the upper case id (index 4) could pass on the "'id' must
        // be" left by index 3.
        expectRefused(dir, dir.file("faulty.toml"), "check-" + std::to_string(&c - cases) + ".log", c.says);
    }
}

// Files that could hold the start for ever, leak the secret, or are missing
// where the first connection would only fail later.
TEST(BridgeConfig, FilesThatCouldHangLeakOrFailLaterAreRefusedAtOnce) {
    TempDir dir;
    // Opening a FIFO for reading normally blocks until someone opens it for writing, which nobody
    // does here. A program that simply opened it would run into the 10 second limit of
    // expectRefused.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    dir.write("shared-password", "secret\n");
    // Set explicitly so that the umask cannot change the mode the message is expected to show.
    ASSERT_EQ(::chmod(dir.file("shared-password").c_str(), 0644), 0);
    // 2000 characters are over the limit of 1024, and the file is private so that its mode is not
    // what gets it refused.
    writePrivate(dir, "long-password", std::string(2000, 'p') + "\n");
    writePrivate(dir, "password", "secret\n");
    const auto withPassword = [&](const std::string& file) {
        return "[broker]\nusername = \"u\"\npassword-file = \"" + dir.file(file) + "\"\n" + kSupply;
    };
    const struct {
        const char* name;
        std::string text;  // empty: the configuration path is the FIFO itself
        std::string says;
    } cases[] = {
        {"configuration is a FIFO", "", "is not a regular file"},
        {"password file is a FIFO", withPassword("fifo"),
         "the password file " + dir.file("fifo") + " is not a regular file"},
        {"password file others can read", withPassword("shared-password"), "is open to others (mode 0644)"},
        {"password file too large", withPassword("long-password"), "is larger than 1024 bytes"},
        {"TLS authority missing", "[broker.tls]\nca-file = \"" + dir.file("none.crt") + "\"\n" + kSupply,
         "'ca-file' " + dir.file("none.crt") + ": No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("files.toml", c.text);
        // For the FIFO case files.toml is written as well, but the path passed on is the FIFO.
        expectRefused(dir, dir.file(c.text.empty() ? "fifo" : "files.toml"),
                      "files-" + std::to_string(&c - cases) + ".log", c.says);
    }
    // The same configuration with a private password file passes.
    dir.write("files.toml", withPassword("password"));
    // This shows that the refusals above come from the password file and not from the rest of the
    // text withPassword builds.
    ChildProcess check({bridgeProgram(), "--check", "--config", dir.file("files.toml")}, dir.file("good.log"));
    int status = -1;
    ASSERT_TRUE(check.waitExit(std::chrono::seconds(10), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read("good.log");
}

TEST(BridgeConfig, ThePasswordComesFromItsFileAndIsNeverShown) {
    const std::string password = "Pa55-from-the-file";
    // With credentials the broker refuses anonymous clients, so the watcher has to log in as the
    // same user.
    Broker broker({Credentials{"korvel", password}});
    simtest::Sim sim;
    TempDir dir;
    // The line end is not part of the password the broker knows: the login below works only if the
    // bridge drops it.
    writePrivate(dir, "right", password + "\n");
    writePrivate(dir, "wrong", "Wr0ng-from-the-file\n");
    BridgeSupply psu1;
    psu1.id = "psu1";
    psu1.resource = sim.tcpResource();

    MqttClient watcher(broker.port(), "korvel", password);
    watcher.subscribe("homie/#");
    {
        BridgeProcess bridge(broker.port(), {psu1},
                             "username = \"korvel\"\npassword-file = \"" + dir.file("right") + "\"\n");
        ASSERT_TRUE(watcher.waitForPayload(BridgeProcess::topic("psu1", "link"), "ready")) << bridge.output();
        // The arguments are separated by NUL bytes, so the file is read by iterator and not as a C
        // string. It has to be read while the bridge still runs, hence before SIGTERM.
        std::ifstream cmdline("/proc/" + std::to_string(bridge.pid()) + "/cmdline");
        const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        EXPECT_EQ(arguments.find(password), std::string::npos);
        bridge.signal(SIGTERM);
        ASSERT_TRUE(bridge.waitExit(std::chrono::seconds(10)));
        // The output is searched after the exit so that what the bridge writes while shutting down
        // is covered too.
        EXPECT_EQ(bridge.output().find(password), std::string::npos) << bridge.output();
    }
    {
        // A refused password is said to be refused, and not shown either.
        BridgeProcess bridge(broker.port(), {psu1},
                             "username = \"korvel\"\npassword-file = \"" + dir.file("wrong") + "\"\n");
        // Both loops below share this deadline, so the second gets only what the first has left of
        // the 15 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (bridge.output().find("refused the connection") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(bridge.output().find("refused the connection"), std::string::npos) << bridge.output();
        // Only the start of the password is sought, so showing just that part of it fails as well.
        EXPECT_EQ(bridge.output().find("Wr0ng"), std::string::npos) << bridge.output();
        // with the broker's reason, once, however often it is tried again.
        while (occurrences(broker.output(), "not authorised") < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Three refusals in the broker's log show that the bridge did try again; without them a
        // count of one in its own output would say nothing about repeats.
        ASSERT_GE(occurrences(broker.output(), "not authorised"), 3u) << broker.output();
        EXPECT_EQ(occurrences(bridge.output(), "refused the connection"), 1u) << bridge.output();
        EXPECT_NE(bridge.output().find("refused the connection: Not authorized"), std::string::npos) << bridge.output();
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
    const struct {
        const char* name;
        int port;
        std::string ca;
        const char* says;  // what failed
    } refusals[] = {
        // A broker whose certificate another authority signed is not talked to.
        {"another authority", broker.tlsPort(), tlsDir() + "/other-ca.crt", "certificate verify failed"},
        {"a plain listener", broker.port(), tlsDir() + "/ca.crt", "is that port a TLS listener?"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        // Taken before this bridge starts, so that the "ready" seen from the first bridge does not
        // count in the check at the end of the loop.
        const size_t mark = watcher.mark();
        BridgeProcess bridge(r.port, {psu1}, "[broker.tls]\nca-file = \"" + r.ca + "\"\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (bridge.output().find("cannot reach the broker") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(bridge.output().find("cannot reach the broker"), std::string::npos) << bridge.output();
        EXPECT_NE(bridge.output().find(r.says), std::string::npos) << bridge.output();
        // The loop above has already waited for the failure to be reported, so this looks at what
        // has arrived without waiting further.
        EXPECT_FALSE(
            watcher.waitForPayload(BridgeProcess::deviceTopic("$state"), "ready", mark, std::chrono::milliseconds(0)));
    }
}

}  // namespace
}  // namespace bridgetest
