// korvel-mqtt between a real mosquitto and qrv-sim supplies, all over
// loopback: what a tool on the broker sees, what reaches the supply, and how
// the links come and go.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "bridge_process.h"
#include "broker.h"
#include "fake_broker.h"
#include "mqtt_client.h"
#include "sim_fixture.h"

namespace bridgetest {
namespace {

constexpr auto kWait = std::chrono::seconds(15);

std::string topic(const std::string& supply, const std::string& property) {
    return BridgeProcess::topic(supply, property);
}

// The lines a supply received that are not queries: what commands did to it.
std::vector<std::string> commandLines(simtest::Sim& sim) {
    std::vector<std::string> lines;
    for (const std::string& record : sim.log()) {
        if (record.find('?') == std::string::npos) lines.push_back(record);
    }
    return lines;
}

std::function<bool(const Message&)> startsWith(const std::string& prefix) {
    return [prefix](const Message& m) { return m.payload.rfind(prefix, 0) == 0; };
}

class BridgeTest : public ::testing::Test {
protected:
    simtest::Sim& addSim() {
        sims_.push_back(std::make_unique<simtest::Sim>());
        return *sims_.back();
    }

    BridgeSupply supplyOn(const std::string& id, simtest::Sim& sim) {
        BridgeSupply s;
        s.id = id;
        s.resource = sim.tcpResource();
        return s;
    }

    // Starts the bridge with a watcher subscribed to everything it publishes,
    // and waits until each supply has been read once.
    void startBridge(const std::vector<BridgeSupply>& supplies) {
        watcher_ = std::make_unique<MqttClient>(broker_.port());
        watcher_->subscribe("homie/#");
        bridge_ = std::make_unique<BridgeProcess>(broker_.port(), supplies);
        // Live messages only: a broker may still hold what an earlier bridge left.
        const auto live = [](const char* payload) {
            return [payload](const Message& m) { return !m.retained && (!payload || m.payload == payload); };
        };
        ASSERT_TRUE(watcher_->waitFor(BridgeProcess::deviceTopic("$state"), live("ready"))) << bridge_->output();
        for (const BridgeSupply& s : supplies) {
            ASSERT_TRUE(watcher_->waitFor(topic(s.id, "link"), live("ready"))) << bridge_->output();
            // The status byte is the last value of a reading.
            ASSERT_TRUE(watcher_->waitFor(topic(s.id, "stb"), live(nullptr))) << bridge_->output();
        }
    }

    // Starts the bridge on one supply, psu1, that waits this long for an answer.
    simtest::Sim& startOnOneSupply(double timeout) {
        simtest::Sim& sim = addSim();
        BridgeSupply psu1 = supplyOn("psu1", sim);
        psu1.timeout = timeout;
        startBridge({psu1});
        return sim;
    }

    // Leaves the supply's worker inside an exchange the fault holds up: a
    // query has reached the supply since the fault.
    void stallInAnExchange(simtest::Sim& sim, const char* fault) {
        sim.fault(fault);
        sim.clearLog();
        ASSERT_FALSE(sim.log(1).empty());
    }

    void expectPayload(const std::string& t, const std::string& payload, size_t from = 0) {
        ASSERT_TRUE(watcher_->waitForPayload(t, payload, from, kWait))
            << t << " never became '" << payload
            << "'; last: " << (watcher_->latest(t) ? watcher_->latest(t)->payload : "(none)") << "\nbridge said:\n"
            << bridge_->output();
    }

    // Waits until the supply has received at least `count` command lines.
    std::vector<std::string> waitCommandLines(simtest::Sim& sim, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        std::vector<std::string> lines = commandLines(sim);
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = commandLines(sim);
        }
        return lines;
    }

    // Waits until the supply has received this line.
    void waitForRecord(simtest::Sim& sim, const std::string& record) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            const auto records = sim.log();
            if (std::find(records.begin(), records.end(), record) != records.end()) return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no " << record << " reached the supply";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Waits until the supply has been read afresh: a "SOURCE:CURRENT?" that
    // arrived after this call, and the reading's last query after it.
    void waitForFreshReading(simtest::Sim& sim) {
        sim.clearLog();
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            const auto records = sim.log();
            const auto current = std::find(records.begin(), records.end(), "SOURCE:CURRENT?\r");
            if (current != records.end() && std::find(current, records.end(), "SYSTEM:ERROR?\r") != records.end()) {
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no whole reading";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    Broker broker_;
    std::vector<std::unique_ptr<simtest::Sim>> sims_;
    std::unique_ptr<MqttClient> watcher_;
    std::unique_ptr<BridgeProcess> bridge_;
};

// ---- What a newcomer to the broker sees ----

TEST_F(BridgeTest, ANewcomerFindsTheDeviceAndEverySupplyRetained) {
    simtest::Sim& sim = addSim();
    BridgeSupply psu1 = supplyOn("psu1", sim);
    psu1.voltLimit = 30;
    startBridge({psu1});

    MqttClient newcomer(broker_.port());
    newcomer.subscribe("homie/#");
    const struct {
        std::string topic;
        std::string payload;
    } expected[] = {
        {BridgeProcess::deviceTopic("$homie"), "4.0.0"},
        {BridgeProcess::deviceTopic("$state"), "ready"},
        {BridgeProcess::deviceTopic("$name"), "Test rack"},
        {BridgeProcess::deviceTopic("$nodes"), "psu1"},
        {topic("psu1", "$properties"),
         "meas-volt,meas-curr,mode,output,volt,curr,ovp,volt-limit,curr-limit,volt-avg,curr-avg,trig-volt,trig-curr,"
         "trigger,abort,reset,stb,error,link"},
        {topic("psu1", "link"), "ready"},
        {topic("psu1", "link/$datatype"), "enum"},
        {topic("psu1", "link/$format"), "ready,not-responding,lost"},
        {topic("psu1", "volt"), "0"},
        {topic("psu1", "volt/$datatype"), "float"},
        {topic("psu1", "volt/$unit"), "V"},
        {topic("psu1", "volt/$settable"), "true"},
        {topic("psu1", "volt/$format"), "0:30"},   // the bridge's limit, under the 100 V rating
        {topic("psu1", "curr/$format"), "0:150"},  // the rating
        {topic("psu1", "ovp/$format"), "0:110"},
        {topic("psu1", "output"), "false"},
        {topic("psu1", "mode"), "CV"},
        {topic("psu1", "meas-volt/$settable"), "false"},
        {topic("psu1", "trigger/$retained"), "false"},
        {topic("psu1", "trigger/$format"), "volt,curr,both,ramp"},  // the driver's words
    };
    for (const auto& e : expected) {
        const auto m = newcomer.waitFor(e.topic, [](const Message&) { return true; });
        ASSERT_TRUE(m) << e.topic << " not retained";
        EXPECT_EQ(m->payload, e.payload) << e.topic;
        EXPECT_TRUE(m->retained) << e.topic;
    }
}

// ---- Commands ----

TEST_F(BridgeTest, ASetReachesTheSupplyAsItsExactLine) {
    simtest::Sim& sim = addSim();
    startBridge({supplyOn("psu1", sim)});
    const struct {
        const char* property;
        const char* payload;
        std::vector<std::string> lines;
        const char* readBack;  // the value the property shows afterwards, if it is read back
    } cases[] = {
        {"volt", "12.5", {"SOURCE:VOLTAGE 12.500000\r"}, "12.5"},
        {"curr", "+2.25", {"SOURCE:CURRENT 2.250000\r"}, "2.25"},
        {"ovp", "14", {"SOURCE:VOLTAGE:PROTECTION 14.000000\r"}, "14"},
        {"output", "true", {"OUTPUT:STATE 1\r"}, "true"},
        {"output", "false", {"OUTPUT:STATE 0\r"}, "false"},
        {"output", "on", {"OUTPUT:STATE 1\r"}, "true"},  // the driver's switch words act as well
        {"volt-avg", "4", {"MEASURE:VOLTAGE:AVERAGE 4\r"}, "4"},
        {"curr-avg", "3", {"MEASURE:CURRENT:AVERAGE 3\r"}, "3"},
        {"volt-limit", "20", {"SOURCE:VOLTAGE:LIMIT 20.000000\r", "SOURCE:CURRENT:LIMIT 150.000000\r"}, "20"},
        {"curr-limit", "1e1", {"SOURCE:VOLTAGE:LIMIT 20.000000\r", "SOURCE:CURRENT:LIMIT 10.000000\r"}, "10"},
        {"trig-volt", "5", {"SOURCE:VOLTAGE:TRIGGERED 5.000000\r"}, nullptr},
        {"trig-curr", "1.5", {"SOURCE:CURRENT:TRIGGERED 1.500000\r"}, nullptr},
        {"trigger", "volt", {"TRIGGER:TYPE 1\r"}, nullptr},
        {"trigger", "voltage", {"TRIGGER:TYPE 1\r"}, nullptr},  // the bridge's earlier words still act
        {"trigger", "current", {"TRIGGER:TYPE 2\r"}, nullptr},
        {"trigger", "both", {"TRIGGER:TYPE 3\r"}, nullptr},
        {"trigger", "ramp", {"TRIGGER:RAMP\r"}, nullptr},
        {"abort", "true", {"TRIGGER:ABORT\r"}, nullptr},
        {"reset", "true", {"*RST\r"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.property) + "=" + c.payload);
        sim.clearLog();
        const size_t mark = watcher_->mark();
        watcher_->publish(topic("psu1", std::string(c.property) + "/set"), c.payload);
        EXPECT_EQ(waitCommandLines(sim, c.lines.size()), c.lines);
        if (c.readBack) expectPayload(topic("psu1", c.property), c.readBack, mark);
    }
}

TEST_F(BridgeTest, ARefusedPayloadIsReportedAndNothingReachesTheSupply) {
    simtest::Sim& sim = addSim();
    simtest::Sim& other = addSim();
    BridgeSupply psu1 = supplyOn("psu1", sim);
    psu1.voltLimit = 30;
    BridgeSupply psu2 = supplyOn("psu2", other);
    psu2.readOnly = true;
    startBridge({psu1, psu2});
    const struct {
        const char* supply;
        const char* property;
        std::string payload;
        const char* report;
    } cases[] = {
        {"psu1", "volt", "abc", "volt=abc refused: not a finite number"},
        {"psu1", "volt", "nan", "volt=nan refused: not a finite number"},
        {"psu1", "volt", "inf", "volt=inf refused: not a finite number"},
        {"psu1", "volt", "1e999", "volt=1e999 refused: not a finite number"},
        {"psu1", "volt", "5 V", "volt=5 V refused: not a finite number"},
        {"psu1", "volt", "5;*RST", "volt=5;*RST refused: not a finite number"},
        {"psu1", "volt", "", "volt= refused: not a finite number"},
        {"psu1", "volt", "30.5", "volt=30.5 refused: over the bridge's limit of 30"},
        {"psu1", "trig-volt", "31", "trig-volt=31 refused: over the bridge's limit of 30"},
        {"psu1", "output", "maybe", "output=maybe refused: not true or false"},
        {"psu1", "reset", "on", "reset=on refused: not true or false"},
        {"psu1", "volt-avg", "2.5", "volt-avg=2.5 refused: not a whole number"},
        {"psu1", "curr-avg", "0", "curr-avg=0 refused: out of range 1 to 32767"},
        {"psu1", "trigger", "fire", "trigger=fire refused: not one of volt,curr,both,ramp"},
        {"psu1", "abort", "false", "abort=false refused: only true acts"},
        {"psu1", "meas-volt", "5", "meas-volt=5 refused: not settable"},
        {"psu1", "scpi", "*RST", "scpi=*RST refused: unknown property"},
        {"psu1", "volt", std::string("5\n\x01", 3), "volt=5?? refused: not a finite number"},
        {"psu1", "volt",
         std::string("5\0"
                     "99",
                     4),
         "volt=5?99 refused: not a finite number"},
        {"psu1", "volt-avg", "70000", "volt-avg=70000 refused: out of range 1 to 32767"},
        {"psu2", "volt", "5", "volt=5 refused: the supply is read-only here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.supply) + " " + c.report);
        simtest::Sim& target = std::string(c.supply) == "psu1" ? sim : other;
        target.clearLog();
        const size_t mark = watcher_->mark();
        watcher_->publish(topic(c.supply, std::string(c.property) + "/set"), c.payload);
        expectPayload(topic(c.supply, "error"), c.report, mark);
        EXPECT_EQ(commandLines(target), std::vector<std::string>{});
    }
}

TEST_F(BridgeTest, TheSupplysSoftLimitShowsInTheFormatAndTheSupplyJudgesASettingOverIt) {
    simtest::Sim& sim = addSim();
    startBridge({supplyOn("psu1", sim)});
    size_t mark = watcher_->mark();
    watcher_->publish(topic("psu1", "volt-limit/set"), "20");
    expectPayload(topic("psu1", "volt/$format"), "0:20", mark);

    mark = watcher_->mark();
    watcher_->publish(topic("psu1", "volt/set"), "25");
    ASSERT_TRUE(watcher_->waitFor(topic("psu1", "error"), startsWith("volt=25: instrument error -"), mark))
        << bridge_->output();
}

TEST_F(BridgeTest, ACommandArrivingDuringAReadingRunsBeforeTheRestOfIt) {
    simtest::Sim& sim = addSim();
    startBridge({supplyOn("psu1", sim)});
    // Well inside the second a command may wait, long enough for it to arrive.
    sim.fault("SLOW 500 MATCH MEASURE:CURRENT?");
    sim.clearLog();
    waitForRecord(sim, "MEASURE:CURRENT?\r");
    watcher_->publish(topic("psu1", "volt/set"), "5");
    waitForRecord(sim, "SOURCE:VOLTAGE 5.000000\r");
    sim.fault("NONE");
    const std::vector<std::string> records = sim.log();
    const auto slow = std::find(records.begin(), records.end(), "MEASURE:CURRENT?\r");
    ASSERT_NE(slow, records.end());
    ASSERT_NE(slow + 1, records.end());
    EXPECT_EQ(*(slow + 1), "SOURCE:VOLTAGE 5.000000\r") << "the command waited for the rest of the reading";
}

TEST_F(BridgeTest, ACommandLeftRetainedOnTheBrokerIsNotRunWhenTheBridgeSubscribes) {
    simtest::Sim& sim = addSim();
    {
        MqttClient careless(broker_.port());
        careless.publish(topic("psu1", "volt/set"), "9", true);
    }
    startBridge({supplyOn("psu1", sim)});
    expectPayload(topic("psu1", "error"), "volt=9 refused: a retained command is not run");
    waitForRecord(sim, "SYSTEM:ERROR?\r");
    EXPECT_EQ(commandLines(sim), std::vector<std::string>{"SYST0:NET:TERM 1\r"});
}

TEST_F(BridgeTest, AnInstrumentErrorAfterACommandIsReported) {
    simtest::Sim& sim = addSim();
    startBridge({supplyOn("psu1", sim)});
    // Within the rating, but above the soft limit the supply enforces itself.
    sim.control("SOURCE:VOLTAGE:LIMIT 10");
    const size_t mark = watcher_->mark();
    watcher_->publish(topic("psu1", "volt/set"), "12");
    ASSERT_TRUE(watcher_->waitFor(
        topic("psu1", "error"), [](const Message& m) { return m.payload.rfind("volt=12: instrument error -", 0) == 0; },
        mark))
        << bridge_->output();
}

// ---- Links ----

TEST_F(BridgeTest, AKilledSupplyIsLostThenReadyWhenItReturnsWithoutOldCommands) {
    simtest::Sim& sim = addSim();
    startBridge({supplyOn("psu1", sim)});
    const std::string port = std::to_string(sim.port());

    size_t mark = watcher_->mark();
    sim.kill();
    expectPayload(topic("psu1", "link"), "lost", mark);

    mark = watcher_->mark();
    watcher_->publish(topic("psu1", "volt/set"), "5");
    expectPayload(topic("psu1", "error"), "volt=5 refused: the supply is not connected", mark);

    mark = watcher_->mark();
    simtest::SimOptions again;
    again.extraArgs = {"--port", port};
    simtest::Sim returned(again);
    expectPayload(topic("psu1", "link"), "ready", mark);
    waitForRecord(returned, "SYSTEM:ERROR?\r");  // a whole reading since it came back
    // Only the opening's terminator command; the refused voltage stays refused.
    EXPECT_EQ(commandLines(returned), std::vector<std::string>{"SYST0:NET:TERM 1\r"});
}

TEST_F(BridgeTest, ASilentSupplyIsNotRespondingUntilItAnswersAgain) {
    simtest::Sim& sim = startOnOneSupply(0.3);
    size_t mark = watcher_->mark();
    sim.fault("SILENT");
    expectPayload(topic("psu1", "link"), "not-responding", mark);
    mark = watcher_->mark();
    sim.fault("NONE");
    expectPayload(topic("psu1", "link"), "ready", mark);
}

TEST_F(BridgeTest, ASilentSupplyHoldsUpNoOther) {
    simtest::Sim& silent = addSim();
    simtest::Sim& other = addSim();
    BridgeSupply psu1 = supplyOn("psu1", silent);
    psu1.timeout = 30;  // far beyond the wait below
    startBridge({psu1, supplyOn("psu2", other)});

    // The silent supply's worker is now inside an exchange it will wait 30 s for.
    ASSERT_NO_FATAL_FAILURE(stallInAnExchange(silent, "SILENT"));

    other.clearLog();
    watcher_->publish(topic("psu2", "volt/set"), "7");
    EXPECT_EQ(waitCommandLines(other, 1), std::vector<std::string>{"SOURCE:VOLTAGE 7.000000\r"});
    // ... and has not given up on its exchange yet: the other was served meanwhile.
    EXPECT_EQ(watcher_->latest(topic("psu1", "link"))->payload, "ready");
    bridge_->signal(SIGKILL);  // rather than wait out the 30 s at the end
}

TEST_F(BridgeTest, ARestartedBrokerGetsTheWholeStateAgain) {
    simtest::Sim& sim = addSim();
    startBridge({supplyOn("psu1", sim)});
    watcher_.reset();
    broker_.kill();
    broker_.start();

    // This broker keeps nothing: what a newcomer finds, the bridge published again.
    watcher_ = std::make_unique<MqttClient>(broker_.port());
    watcher_->subscribe("homie/#");
    expectPayload(BridgeProcess::deviceTopic("$state"), "ready");
    expectPayload(BridgeProcess::deviceTopic("$nodes"), "psu1");
    expectPayload(topic("psu1", "link"), "ready");
    expectPayload(topic("psu1", "volt/$datatype"), "float");
    expectPayload(topic("psu1", "output"), "false");

    // and listens for commands again.
    sim.clearLog();
    watcher_->publish(topic("psu1", "volt/set"), "3");
    EXPECT_EQ(waitCommandLines(sim, 1), std::vector<std::string>{"SOURCE:VOLTAGE 3.000000\r"});
}

TEST_F(BridgeTest, TheBridgeEndingMarksTheDevice) {
    const struct {
        int signal;
        const char* state;
    } cases[] = {
        {SIGKILL, "lost"},          // the broker's last will
        {SIGTERM, "disconnected"},  // a clean stop says so itself
    };
    simtest::Sim& sim = addSim();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        startBridge({supplyOn("psu1", sim)});
        const size_t mark = watcher_->mark();
        bridge_->signal(c.signal);
        expectPayload(BridgeProcess::deviceTopic("$state"), c.state, mark);
        EXPECT_TRUE(bridge_->waitExit(std::chrono::seconds(10)));
    }
}

// Waits until the program's output holds the text.
bool waitForOutput(const BridgeProcess& bridge, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (bridge.output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(BridgeTest, ACommandThatWaitedBehindASilentSupplyIsRefusedNotRunLate) {
    simtest::Sim& sim = startOnOneSupply(5);
    // The worker is now inside an exchange it will wait 5 s for.
    ASSERT_NO_FATAL_FAILURE(stallInAnExchange(sim, "SILENT"));
    const size_t mark = watcher_->mark();
    watcher_->publish(topic("psu1", "volt/set"), "5");
    ASSERT_TRUE(watcher_->waitFor(topic("psu1", "error"), startsWith("volt=5 refused: waited "), mark))
        << bridge_->output();
    sim.fault("NONE");
    waitForFreshReading(sim);
    for (const std::string& line : commandLines(sim)) EXPECT_EQ(line.find("SOURCE:VOLTAGE"), std::string::npos);
}

// ---- Stopping ----

TEST_F(BridgeTest, AStopEndsTheExchangeWithASlowSupplyAtOnce) {
    simtest::Sim& sim = startOnOneSupply(20);
    // The worker is now inside an exchange whose reply comes 15 s late.
    ASSERT_NO_FATAL_FAILURE(stallInAnExchange(sim, "SLOW 15000"));
    const size_t mark = watcher_->mark();
    bridge_->signal(SIGTERM);
    // Well within the 20 s timeout: the stop reached the exchange in progress.
    EXPECT_TRUE(bridge_->waitExit(std::chrono::seconds(10))) << bridge_->output();
    expectPayload(BridgeProcess::deviceTopic("$state"), "disconnected", mark);
}

TEST_F(BridgeTest, AnOversizedPayloadIsRefusedOnArrivalAndWhatWaitsIsRefusedAtAStop) {
    simtest::Sim& sim = startOnOneSupply(20);
    // The worker is now inside an exchange whose reply comes 15 s late.
    ASSERT_NO_FATAL_FAILURE(stallInAnExchange(sim, "SLOW 15000"));

    const size_t mark = watcher_->mark();
    watcher_->publish(topic("psu1", "volt/set"), "5");
    // Refused where it arrives, nothing of it kept, while the worker waits;
    // delivered after the first, so the bridge holds that one once this one
    // is refused.
    watcher_->publish(topic("psu1", "volt/set"), std::string(100000, '7'));
    ASSERT_TRUE(watcher_->waitFor(
        topic("psu1", "error"),
        [](const Message& m) {
            return m.payload.find("refused: a payload of 100000 bytes is over the limit") != std::string::npos;
        },
        mark))
        << bridge_->output();

    // The command that waits is not dropped in silence by a stop.
    bridge_->signal(SIGTERM);
    expectPayload(topic("psu1", "error"), "volt=5 refused: the bridge is stopping", mark);
}

// ---- The broker ----

TEST_F(BridgeTest, AfterAReconnectTheBrokerHoldsThePresentValuesNotOnesLeftInFlight) {
    simtest::Sim& sim = addSim();
    startBridge({supplyOn("psu1", sim)});
    watcher_.reset();
    // A broker that hangs: the bridge's publish of 5 A is never acknowledged ...
    broker_.pause();
    sim.control("SOURCE:CURRENT 5");
    waitForFreshReading(sim);
    // ... and is gone when the supply changes again.
    broker_.kill();
    sim.control("SOURCE:CURRENT 7");
    waitForFreshReading(sim);
    broker_.start();

    watcher_ = std::make_unique<MqttClient>(broker_.port());
    watcher_->subscribe("homie/#");
    expectPayload(BridgeProcess::deviceTopic("$state"), "ready");
    // What the bridge publishes after a command comes after anything it
    // published before: past this, nothing old can still arrive.
    const size_t mark = watcher_->mark();
    watcher_->publish(topic("psu1", "volt/set"), "3");
    expectPayload(topic("psu1", "volt"), "3", mark);

    MqttClient newcomer(broker_.port());
    newcomer.subscribe(topic("psu1", "curr"));
    const auto held = newcomer.waitFor(topic("psu1", "curr"), [](const Message&) { return true; });
    ASSERT_TRUE(held);
    EXPECT_EQ(held->payload, "7") << bridge_->output();
}

TEST_F(BridgeTest, TwinBridgesOnOneClientIdAreSaidAndBackOff) {
    simtest::Sim& sim = addSim();
    simtest::Sim& other = addSim();
    startBridge({supplyOn("psu1", sim)});
    BridgeProcess twin(broker_.port(), {supplyOn("psu1", other)});
    // Each takes the client id from the other; the waits grow all the same.
    for (const BridgeProcess* bridge : {bridge_.get(), &twin}) {
        ASSERT_TRUE(waitForOutput(*bridge, "reconnecting in 2 s")) << bridge->output();
        const std::string out = bridge->output();
        EXPECT_NE(out.find("(a second bridge with this client-id?)"), std::string::npos) << out;
        const size_t first = out.find("reconnecting in 0.5 s");
        const size_t second = out.find("reconnecting in 1 s", first);
        ASSERT_NE(second, std::string::npos) << out;
        EXPECT_NE(out.find("reconnecting in 2 s", second), std::string::npos) << out;
    }
}

TEST(BridgeBroker, ARefusedSubscriptionIsSaidAndTheDeviceIsNotReady) {
    FakeBroker broker(0x80);
    simtest::Sim sim;
    BridgeSupply psu1;
    psu1.id = "psu1";
    psu1.resource = sim.tcpResource();
    BridgeProcess bridge(broker.port(), {psu1});
    const std::string state = BridgeProcess::deviceTopic("$state");
    ASSERT_TRUE(broker.waitForPublish(state, "alert")) << bridge.output();
    EXPECT_TRUE(waitForOutput(bridge, "refused the subscription to homie/lab/+/+/set")) << bridge.output();
    for (const Message& m : broker.published()) EXPECT_FALSE(m.topic == state && m.payload == "ready");
}

// ---- The rules every client of the supply model shares ----

// The cross-client table through the bridge: each case's value as a /set
// payload, its outcome read from the error property, its lines from the
// supply's log. After every case a /set on a property no supply has is
// refused in its turn; its report marks the end of the case's own.
TEST_F(BridgeTest, TheCrossClientTableOfSettingsHoldsThroughTheBridge) {
    std::ifstream in(SAME_RULES_CASES);
    ASSERT_TRUE(in) << "cannot read " << SAME_RULES_CASES;
    const nlohmann::json table = nlohmann::json::parse(in);
    simtest::Sim& sim = addSim();
    startBridge({supplyOn("psu1", sim)});
    int n = 0;
    for (const nlohmann::json& c : table.at("cases")) {
        const std::string quantity = c.at("quantity");
        const std::vector<std::string> values = c.at("values");
        const std::string outcome = c.at("outcome");
        ASSERT_EQ(values.size(), 1u) << "a Homie property takes one value";
        const std::string what = quantity + "=" + values[0];
        SCOPED_TRACE(what + " (" + outcome + ")");

        sim.clearLog();
        const size_t mark = watcher_->mark();
        watcher_->publish(topic("psu1", quantity + "/set"), values[0]);
        const std::string sentinel = "end" + std::to_string(++n);
        watcher_->publish(topic("psu1", "no-such/set"), sentinel);
        const std::string end = "no-such=" + sentinel + " refused: unknown property";
        ASSERT_TRUE(watcher_->waitForPayload(topic("psu1", "error"), end, mark, kWait)) << bridge_->output();

        std::vector<std::string> reportsSince;
        const std::vector<Message> all = watcher_->received();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].topic == topic("psu1", "error") && all[i].payload != end) reportsSince.push_back(all[i].payload);
        }
        if (outcome == "accepted") {
            EXPECT_EQ(reportsSince, std::vector<std::string>{});
        } else if (outcome == "argument") {
            ASSERT_EQ(reportsSince.size(), 1u);
            EXPECT_EQ(reportsSince[0].rfind(what + " refused: ", 0), 0u) << reportsSince[0];
        } else {
            ASSERT_FALSE(reportsSince.empty());
            EXPECT_EQ(reportsSince[0].rfind(what + ": instrument error -", 0), 0u) << reportsSince[0];
        }
        std::vector<std::string> expected;
        for (const std::string& line : c.at("lines").get<std::vector<std::string>>()) expected.push_back(line + "\r");
        EXPECT_EQ(commandLines(sim), expected);
    }
}

}  // namespace
}  // namespace bridgetest
