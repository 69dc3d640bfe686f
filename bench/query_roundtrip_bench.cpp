// Round trip of one identification query to qrv-sim, over loopback TCP and
// over a pseudo-terminal: through libkorvel (lock, stale-input discard,
// write, read, unlock), through a raw client doing the same exchange (the
// floor), and through pyvisa with the pure-Python back end (the peer), all
// against the same simulator in the same run, repetitions interleaved.
// Prints the ratios of the medians after the table, and writes them as a
// Markdown table to $BENCH_REPORT when that is set.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "korvel.h"
#include "pyvisa_peer.h"
#include "raw_client.h"
#include "sim_fixture.h"

namespace {

constexpr int kReplyCapacity = 256;

simtest::Sim& tcpSim() {
    static simtest::Sim instance;
    return instance;
}

simtest::Sim& ptySim() {
    static simtest::Sim instance([] {
        simtest::SimOptions options;
        options.pty = true;
        return options;
    }());
    return instance;
}

std::string python() {
    const char* chosen = std::getenv("BENCH_PYTHON");
    return chosen && *chosen ? chosen : "/usr/bin/python3";
}

// Started on first use and kept for the whole run, like the sessions.
PyvisaPeer& pyvisaPeer(bool serial) {
    static PyvisaPeer tcp(python(), BENCH_PYVISA_PEER, tcpSim().tcpResource());
    static PyvisaPeer pty(python(), BENCH_PYVISA_PEER, "ASRL" + ptySim().ptyPath() + "::INSTR");
    return serial ? pty : tcp;
}

void korvelQueries(benchmark::State& state, const char* resource) {
    ViSession vi = 0;
    if (KORVEL_init(resource, 0, 0, &vi) < 0) {
        state.SkipWithError("cannot open the session");
        return;
    }
    char identity[kReplyCapacity + 1];
    for (auto _ : state) {
        if (KORVEL_idQuery(vi, identity) < 0) {
            state.SkipWithError("query failed");
            break;
        }
        benchmark::DoNotOptimize(identity);
    }
    KORVEL_close(vi);
}

void rawQueries(benchmark::State& state, RawClient client) {
    char reply[kReplyCapacity];
    for (auto _ : state) {
        if (client.query("*IDN?\r", reply, kReplyCapacity) < 0) {
            state.SkipWithError("query failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
}

// The peer's CPU time over all its batches; Google Benchmark sees only ours.
struct PeerCpu {
    double seconds = 0;
    long long exchanges = 0;
};
std::map<std::string, PeerCpu>& pyvisaCpu() {
    static std::map<std::string, PeerCpu> perLink;
    return perLink;
}

// One batch per run of the benchmark, timed by the peer itself.
void pyvisaQueries(benchmark::State& state, bool serial) {
    PyvisaPeer& peer = pyvisaPeer(serial);
    if (!peer.ready()) {
        state.SkipWithError(("pyvisa-py: " + peer.error()).c_str());
        return;
    }
    const double seconds = peer.run(state.max_iterations);
    if (seconds < 0) {
        state.SkipWithError(("pyvisa-py: " + peer.error()).c_str());
        return;
    }
    for (auto _ : state) state.SetIterationTime(seconds / static_cast<double>(state.max_iterations));
    PeerCpu& cpu = pyvisaCpu()[serial ? "Pty" : "Tcp"];
    cpu.seconds += peer.cpuSeconds();
    cpu.exchanges += state.max_iterations;
}

void registerAll() {
    benchmark::RegisterBenchmark("Tcp/Raw", [](benchmark::State& s) { rawQueries(s, RawClient::tcp(tcpSim().port())); })
        ->UseRealTime();
    benchmark::RegisterBenchmark("Tcp/Korvel", [](benchmark::State& s) {
        korvelQueries(s, tcpSim().tcpResource().c_str());
    })->UseRealTime();
    benchmark::RegisterBenchmark("Tcp/PyvisaPy", [](benchmark::State& s) { pyvisaQueries(s, false); })
        ->UseManualTime();
    benchmark::RegisterBenchmark("Pty/Raw", [](benchmark::State& s) {
        rawQueries(s, RawClient::serial(ptySim().ptyPath()));
    })->UseRealTime();
    benchmark::RegisterBenchmark("Pty/Korvel", [](benchmark::State& s) { korvelQueries(s, "ASRL1::INSTR"); })
        ->UseRealTime();
    benchmark::RegisterBenchmark("Pty/PyvisaPy", [](benchmark::State& s) { pyvisaQueries(s, true); })
        ->UseManualTime();
}

struct Median {
    double realNs = 0;
    double cpuNs = 0;
};

// Keeps the medians so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            // A coefficient of variation is kept as a fraction in the time field.
            if (run.aggregate_name == "cv") variation[run.run_name.function_name] = run.real_accumulated_time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Median> medians;
    std::map<std::string, double> variation;
};

double realNs(const RatioReporter& r, const std::string& name) {
    const auto found = r.medians.find(name);
    return found == r.medians.end() ? 0.0 : found->second.realNs;
}

void summarise(const RatioReporter& r, std::FILE* out) {
    std::fprintf(out, "| link | libkorvel round trip | raw client (floor) | pyvisa-py | libkorvel / floor | "
                      "libkorvel exchanges/s vs pyvisa-py | CPU per exchange, libkorvel / raw / pyvisa-py | "
                      "variation (cv) of the repetitions, libkorvel / raw / pyvisa-py |\n");
    std::fprintf(out, "|---|---|---|---|---|---|---|---|\n");
    for (const char* link : {"Tcp", "Pty"}) {
        const std::string prefix = link;
        const double korvel = realNs(r, prefix + "/Korvel");
        const double raw = realNs(r, prefix + "/Raw");
        const double py = realNs(r, prefix + "/PyvisaPy");
        const auto cpu = r.medians.find(prefix + "/Korvel");
        const auto rawCpu = r.medians.find(prefix + "/Raw");
        const PeerCpu& peerCpu = pyvisaCpu()[prefix];
        char floorRatio[32] = "n/a", pyRatio[32] = "n/a", pyTime[32] = "n/a", cpuText[64] = "n/a";
        if (korvel > 0 && raw > 0) std::snprintf(floorRatio, sizeof floorRatio, "%.3fx", korvel / raw);
        if (korvel > 0 && py > 0) std::snprintf(pyRatio, sizeof pyRatio, "%.2fx", py / korvel);
        if (py > 0) std::snprintf(pyTime, sizeof pyTime, "%.1f us", py / 1000.0);
        if (cpu != r.medians.end() && rawCpu != r.medians.end())
            std::snprintf(cpuText, sizeof cpuText, "%.1f / %.1f / %.1f us", cpu->second.cpuNs / 1000.0,
                          rawCpu->second.cpuNs / 1000.0,
                          peerCpu.exchanges > 0 ? peerCpu.seconds * 1e6 / static_cast<double>(peerCpu.exchanges) : 0.0);
        auto cv = [&](const char* who) {
            const auto found = r.variation.find(prefix + "/" + who);
            return found == r.variation.end() ? 0.0 : found->second * 100.0;
        };
        std::fprintf(out, "| %s | %.1f us | %.1f us | %s | %s | %s | %s | %.0f%% / %.0f%% / %.0f%% |\n",
                     prefix == "Tcp" ? "loopback TCP" : "pseudo-terminal", korvel / 1000.0, raw / 1000.0, pyTime,
                     floorRatio, pyRatio, cpuText, cv("Korvel"), cv("Raw"), cv("PyvisaPy"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The serial session finds the simulator's terminal through this name.
    setenv("KORVEL_ASRL1", ptySim().ptyPath().c_str(), 1);
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nMedians of the repetitions:\n");
    summarise(reporter, stdout);
    if (const char* path = std::getenv("BENCH_REPORT"); path && *path) {
        if (std::FILE* out = std::fopen(path, "w")) {
            summarise(reporter, out);
            std::fclose(out);
        }
    }
    benchmark::Shutdown();
    return 0;
}
