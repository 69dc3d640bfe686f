// korvel-mqtt: QRV supplies on an MQTT broker, one Homie device with a node
// per supply. See README.md in this folder.
#include <signal.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "config.h"
#include "log.h"
#include "mqtt_link.h"
#include "project_version.h"
#include "supply_worker.h"

using namespace korvelmqtt;

namespace {

// Signals are taken by sigwait() on the main thread; every thread started
// later inherits the mask, so none is interrupted at a random point.
sigset_t shutdownSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

int run(const BridgeConfig& config, std::string password) {
    const std::string deviceTopic = config.topicRoot + "/" + config.deviceId;
    std::map<std::string, SupplyWorker*> byId;
    auto sink = [&byId](const std::string& node, const std::string& property, std::string_view payload, bool retained) {
        const auto it = byId.find(node);
        if (it == byId.end()) {
            logLine("a command for an unknown supply was ignored");
            return;
        }
        it->second->submit(property, payload, retained);
    };
    MqttLink link(config.broker, deviceTopic, config.deviceName, std::move(password), sink);

    std::vector<std::unique_ptr<SupplyWorker>> workers;
    std::string nodes;
    for (const SupplyConfig& supply : config.supplies) {
        workers.push_back(std::make_unique<SupplyWorker>(supply, deviceTopic + "/" + supply.id, link));
        byId[supply.id] = workers.back().get();
        nodes += (nodes.empty() ? "" : ",") + supply.id;
    }
    link.retain(deviceTopic + "/$nodes", nodes);
    for (auto& worker : workers) worker->announce();

    link.start();
    for (auto& worker : workers) worker->start();
    logLine("running with " + std::to_string(workers.size()) + " supplies under " + deviceTopic);

    const sigset_t signals = shutdownSignals();
    int signal = 0;
    sigwait(&signals, &signal);
    logLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP"));

    for (auto& worker : workers) worker->requestStop();
    for (auto& worker : workers) worker->join();
    link.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"korvel-mqtt: QRV supplies on an MQTT broker (Homie convention)"};
    std::string configPath = "/etc/korvel-mqtt/korvel-mqtt.toml";
    bool checkOnly = false;
    app.add_option("-c,--config", configPath, "configuration file (TOML)")->capture_default_str();
    app.add_flag("--check", checkOnly, "check the configuration and exit");
    app.set_version_flag("--version", std::string("korvel-mqtt ") + DOVIRAZ_VERSION);
    CLI11_PARSE(app, argc, argv);

    // A broker or supply that hangs up must show as a failed write, not end the process.
    ::signal(SIGPIPE, SIG_IGN);

    try {
        // Read while the signals still end the program; the files are
        // refused unless regular, so reading them cannot block anyway.
        const BridgeConfig config = loadConfig(configPath);
        std::string password;
        if (!config.broker.passwordFile.empty()) password = readPasswordFile(config.broker.passwordFile);
        if (checkOnly) {
            std::printf("%s: %zu supplies, broker %s:%d\n", configPath.c_str(), config.supplies.size(),
                        config.broker.host.c_str(), config.broker.port);
            return 0;
        }
        // Before any thread starts, so that all of them inherit the mask.
        const sigset_t signals = shutdownSignals();
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        return run(config, std::move(password));
    } catch (const ConfigError& e) {
        logLine(e.what());
        return 2;
    } catch (const std::exception& e) {
        logLine(e.what());
        return 1;
    }
}
