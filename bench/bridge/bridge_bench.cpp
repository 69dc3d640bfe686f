// korvel-mqtt under a fleet: 20 simulated supplies (19 qrv-sim processes and
// one stand-in that time-stamps what it receives) read 5 times a second each,
// through a real mosquitto on loopback.
//   1. CPU: the bridge process's CPU time per reading, against the driver's
//      own CPU time per exchange for the same calls made directly on one
//      thread while the fleet runs (one reading is 13 exchanges).
//   2. Latency: from a /set publish to its line at the supply, against its
//      floor measured in the same run, the three paths taking turns: a bare
//      publish to a plain libmosquitto subscriber through the same broker (the
//      two broker hops), plus a direct driver call to its line at the supply.
// Writes a Markdown section to --report (and standard output).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge_process.h"
#include "broker.h"
#include "korvel.h"
#include "mqtt_client.h"
#include "sim_fixture.h"
#include "stamping_subscriber.h"
#include "stamping_supply.h"

using namespace bridgetest;
using bridgebench::StampingSubscriber;
using bridgebench::StampingSupply;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int supplies = 20;
    double rate = 5.0;
    double seconds = 10.0;
    int samples = 200;
    int baselineReadings = 500;
    std::string report;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--supplies")
            o.supplies = std::max(2, std::stoi(value));
        else if (key == "--rate")
            o.rate = std::stod(value);
        else if (key == "--seconds")
            o.seconds = std::stod(value);
        else if (key == "--samples")
            o.samples = std::max(10, std::stoi(value));
        else if (key == "--report")
            o.report = value;
        else
            throw std::runtime_error("unknown option " + key);
    }
    return o;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// utime + stime of a process, from /proc (clock ticks, 10 ms on Debian).
double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) throw std::runtime_error("cannot read the bridge's CPU time");
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

constexpr int kExchangesPerReading = 13;

// The calls one reading of the bridge makes, in its order.
ViStatus reading(ViSession vi) {
    ViReal64 a = 0, b = 0;
    ViInt16 i = 0;
    ViBoolean flag = 0;
    ViUInt8 byte = 0;
    ViChar text[300];
    ViInt32 code = 0;
    ViStatus worst = VI_SUCCESS;
    const ViStatus all[] = {
        KORVEL_MeasureDCVolt(vi, &a),
        KORVEL_MeasureDCCurr(vi, &a),
        KORVEL_ModeQuery(vi, &i),
        KORVEL_OutStateQuery(vi, &flag),
        KORVEL_OutputVoltQuery(vi, &a),
        KORVEL_OutputCurrQuery(vi, &a),
        KORVEL_OutputOVPQuery(vi, &a),
        KORVEL_SoftLimitsQuery(vi, &a, &b),
        KORVEL_measVoltAveQuery(vi, &i),
        KORVEL_measCurrAveQuery(vi, &i),
        KORVEL_StatusByteQuery(vi, &byte, text),
        KORVEL_errorQuery(vi, &code, text),
    };
    for (ViStatus s : all) worst = std::min(worst, s);
    return worst;
}

// Driver CPU per exchange, the same calls made directly on this thread.
double driverCpuPerExchange(const std::string& resource, int readings) {
    ViSession vi = VI_NULL;
    if (KORVEL_init(resource.c_str(), VI_TRUE, VI_FALSE, &vi) < 0) throw std::runtime_error("cannot open " + resource);
    for (int i = 0; i < 20; ++i) reading(vi);  // warm
    const double start = threadCpuSeconds();
    for (int i = 0; i < readings; ++i) {
        if (reading(vi) < 0) throw std::runtime_error("a direct reading failed");
    }
    const double cpu = threadCpuSeconds() - start;
    KORVEL_close(vi);
    return cpu / (readings * kExchangesPerReading);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(std::ceil(p * v.size()));
    return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

int main(int argc, char** argv) try {
    const Options o = parse(argc, argv);
    const std::string loadBefore = loadAverage();
    std::fprintf(stderr, "bridge bench: %d supplies at %.1f readings/s, %.0f s window, %d latency samples\n",
                 o.supplies, o.rate, o.seconds, o.samples);

    Broker broker;
    std::vector<std::unique_ptr<simtest::Sim>> sims;
    for (int i = 0; i + 1 < o.supplies; ++i) sims.push_back(std::make_unique<simtest::Sim>());
    StampingSupply probe;   // the fleet's last supply, reached through the bridge
    StampingSupply direct;  // reached by direct driver calls
    simtest::Sim baselineSim;

    std::vector<BridgeSupply> supplies;
    for (size_t i = 0; i < sims.size(); ++i) {
        BridgeSupply s;
        s.id = "psu" + std::to_string(i + 1);
        s.resource = sims[i]->tcpResource();
        s.interval = 1.0 / o.rate;
        supplies.push_back(s);
    }
    BridgeSupply probeSupply;
    probeSupply.id = "probe";
    probeSupply.resource = probe.tcpResource();
    probeSupply.interval = 1.0 / o.rate;
    supplies.push_back(probeSupply);

    MqttClient client(broker.port());
    client.subscribe(std::string("homie/") + BridgeProcess::kDevice + "/+/link");
    BridgeProcess bridge(broker.port(), supplies);
    for (const BridgeSupply& s : supplies) {
        if (!client.waitForPayload(BridgeProcess::topic(s.id, "link"), "ready")) {
            throw std::runtime_error(s.id + " never became ready:\n" + bridge.output());
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past the first readings

    // 1. CPU: windows of steady readings, each after a block of direct driver
    // readings on the bench's own thread (the driver's own cost, measured while
    // the fleet runs, as the bridge's is). Medians and sums over the windows
    // keep a busy machine's bursts from deciding the figures.
    constexpr int kWindows = 5;
    std::vector<double> driverCpu;
    double bridgeCpu = 0, window = 0;
    size_t readings = 0, simReadings = 0, exchanges = 0;
    for (int w = 0; w < kWindows; ++w) {
        driverCpu.push_back(driverCpuPerExchange(baselineSim.tcpResource(), o.baselineReadings / kWindows));
        for (auto& sim : sims) sim->clearLog();
        const size_t probeStart = probe.count("MEASURE:VOLTAGE?");
        const double cpuStart = processCpuSeconds(bridge.pid());
        const auto windowStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds / kWindows));
        bridgeCpu += processCpuSeconds(bridge.pid()) - cpuStart;
        window += std::chrono::duration<double>(Clock::now() - windowStart).count();
        readings += probe.count("MEASURE:VOLTAGE?") - probeStart;
        for (auto& sim : sims) {
            for (const std::string& record : sim->log()) {
                ++exchanges;
                if (record == "MEASURE:VOLTAGE?\r") ++simReadings;
            }
        }
    }
    readings += simReadings;
    const double exchangesPerReading = simReadings ? static_cast<double>(exchanges) / simReadings : 0;

    // 2. Latency, the three paths taking turns, so a busy moment of the
    // machine falls on all of them alike.
    const std::string floorTopic = "bench/floor";
    StampingSubscriber floorSubscriber(broker.port(), floorTopic);
    ViSession vi = VI_NULL;
    if (KORVEL_init(direct.tcpResource().c_str(), VI_TRUE, VI_FALSE, &vi) < 0) throw std::runtime_error("direct open");
    const std::string setTopic = BridgeProcess::topic("probe", "volt/set");
    std::vector<double> viaBridge, viaBroker, viaDriver;
    for (int i = 0; i < o.samples; ++i) {
        const double volts = 1.0 + (i % 20);
        char value[32];
        std::snprintf(value, sizeof value, "%.0f", volts);
        StampingSupply::Arrival arrival;

        size_t mark = probe.mark();
        auto t0 = Clock::now();
        client.publish(setTopic, value);
        if (!probe.waitFor("SOURCE:VOLTAGE ", mark, arrival)) throw std::runtime_error("a /set never arrived");
        viaBridge.push_back(std::chrono::duration<double, std::micro>(arrival.at - t0).count());
        // The bridge reads the error queue after a command; let that finish.
        mark = probe.mark();
        probe.waitFor("SYSTEM:ERROR?", mark, arrival);

        StampingSubscriber::Arrival delivered;
        mark = floorSubscriber.mark();
        t0 = Clock::now();
        client.publish(floorTopic, value);
        if (!floorSubscriber.waitFor(value, mark, delivered)) throw std::runtime_error("a bare publish never arrived");
        viaBroker.push_back(std::chrono::duration<double, std::micro>(delivered.at - t0).count());

        mark = direct.mark();
        t0 = Clock::now();
        KORVEL_GenerateDCVolt(vi, volts);
        if (!direct.waitFor("SOURCE:VOLTAGE ", mark, arrival)) throw std::runtime_error("a direct call never arrived");
        viaDriver.push_back(std::chrono::duration<double, std::micro>(arrival.at - t0).count());
    }
    KORVEL_close(vi);
    const double driverPerExchange = percentile(driverCpu, 0.5);

    const double cpuPerReading = bridgeCpu / static_cast<double>(readings);
    const double bridgeMedian = percentile(viaBridge, 0.5), bridgeP99 = percentile(viaBridge, 0.99);
    const double driverMedian = percentile(viaDriver, 0.5), driverP99 = percentile(viaDriver, 0.99);
    const double brokerMedian = percentile(viaBroker, 0.5), brokerP99 = percentile(viaBroker, 0.99);
    const double floorMedian = brokerMedian + driverMedian, floorP99 = brokerP99 + driverP99;

    std::ostringstream md;
    md << "## MQTT bridge (korvel-mqtt, " << o.supplies << " supplies at " << fixed(o.rate, 0)
       << " readings/s each, mosquitto on loopback)\n\n";
    md << "Load average (1 min) before / after: " << loadBefore << " / " << loadAverage() << "\n\n";
    md << "| measure | value |\n|---|---|\n";
    md << "| readings in the " << fixed(window, 1) << " s window (target " << fixed(o.supplies * o.rate * window, 0)
       << ") | " << readings << " |\n";
    md << "| exchanges per reading | " << fixed(exchangesPerReading, 2) << " |\n";
    md << "| bridge CPU per reading (whole process) | " << fixed(cpuPerReading * 1e6, 1) << " µs |\n";
    md << "| bridge CPU, share of one core | " << fixed(100 * bridgeCpu / window, 2) << " % |\n";
    md << "| driver CPU per exchange, direct (median of " << kWindows << " blocks; least, most) | "
       << fixed(driverPerExchange * 1e6, 1) << " µs (" << fixed(percentile(driverCpu, 0) * 1e6, 1) << ", "
       << fixed(percentile(driverCpu, 1) * 1e6, 1) << ") |\n";
    md << "| bridge CPU per reading / (exchanges per reading x driver CPU per exchange) | "
       << fixed(cpuPerReading / (exchangesPerReading * driverPerExchange), 2) << "x |\n";
    md << "| /set publish to line at the supply, median / p99 (" << o.samples << " samples) | "
       << fixed(bridgeMedian, 0) << " / " << fixed(bridgeP99, 0) << " µs |\n";
    md << "| bare publish to a plain subscriber, same broker, median / p99 | " << fixed(brokerMedian, 0) << " / "
       << fixed(brokerP99, 0) << " µs |\n";
    md << "| direct driver call to line at the supply, median / p99 | " << fixed(driverMedian, 0) << " / "
       << fixed(driverP99, 0) << " µs |\n";
    md << "| floor: bare publish + direct call, median / p99 | " << fixed(floorMedian, 0) << " / " << fixed(floorP99, 0)
       << " µs |\n";
    md << "| ratio bridge / floor, median / p99 | " << fixed(bridgeMedian / floorMedian, 2) << "x / "
       << fixed(bridgeP99 / floorP99, 2) << "x |\n";
    md << "| ratio bridge / direct call alone, median | " << fixed(bridgeMedian / driverMedian, 1) << "x |\n\n";
    md << "The supplies' readings are steady, so the bridge publishes little beyond what changes; its CPU is\n"
          "mostly the driver exchanges themselves. A /set goes client -> broker -> bridge -> worker -> supply; its\n"
          "floor is the same two broker hops to a plain subscriber plus the direct call, measured in this run. Each\n"
          "/set follows the last one's error-queue read at once, so it meets the reading the bridge starts after\n"
          "a command, as a controller's quick succession of commands does.\n";
    std::fputs(md.str().c_str(), stdout);
    if (!o.report.empty()) std::ofstream(o.report) << md.str();
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bridge bench: %s\n", e.what());
    return 1;
}
