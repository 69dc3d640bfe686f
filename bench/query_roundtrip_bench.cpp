// Round trip of one identification query to qrv-sim, over loopback TCP and
// over a pseudo-terminal: through libkorvel (lock, stale-input discard,
// write, read, unlock), through a raw client doing the same exchange (the
// floor), and through pyvisa with the pure-Python back end (the peer), all
// against the same simulator in the same run, repetitions interleaved.
// Prints the ratios of the medians after the table, and writes them as a
// Markdown table to $BENCH_REPORT when that is set.
#include <benchmark/benchmark.h>
#include <sys/file.h>
#include <unistd.h>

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

// The raw client doing the duties the driver has for each query, with
// nothing else: an exclusive flock() taken and released around it on a lock
// file kept open, and the stale-input discard before it. What libkorvel
// adds to this is its own overhead; what this adds to the floor is the price
// of the duties.
void dutifulRawQueries(benchmark::State& state, RawClient client) {
    char path[] = "/tmp/bench-roundtrip-lock-XXXXXX";
    const int lock = ::mkstemp(path);
    if (lock < 0) {
        state.SkipWithError("no lock file");
        return;
    }
    ::unlink(path);
    char reply[kReplyCapacity];
    for (auto _ : state) {
        ::flock(lock, LOCK_EX | LOCK_NB);
        client.discardInput();
        const int got = client.query("*IDN?\r", reply, kReplyCapacity);
        ::flock(lock, LOCK_UN);
        if (got < 0) {
            state.SkipWithError("query failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    ::close(lock);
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
    benchmark::RegisterBenchmark("Tcp/RawWithDuties", [](benchmark::State& s) {
        dutifulRawQueries(s, RawClient::tcp(tcpSim().port()));
    })->UseRealTime();
    benchmark::RegisterBenchmark("Tcp/Korvel", [](benchmark::State& s) {
        korvelQueries(s, tcpSim().tcpResource().c_str());
    })->UseRealTime();
    benchmark::RegisterBenchmark("Tcp/PyvisaPy", [](benchmark::State& s) { pyvisaQueries(s, false); })
        ->UseManualTime();
    benchmark::RegisterBenchmark("Pty/Raw", [](benchmark::State& s) {
        rawQueries(s, RawClient::serial(ptySim().ptyPath()));
    })->UseRealTime();
    benchmark::RegisterBenchmark("Pty/RawWithDuties", [](benchmark::State& s) {
        dutifulRawQueries(s, RawClient::serial(ptySim().ptyPath()));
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
    auto text = [](char* buf, size_t size, const char* format, double value, bool known) {
        if (known)
            std::snprintf(buf, size, format, value);
        else
            std::snprintf(buf, size, "n/a");
        return buf;
    };
    std::fprintf(out, "| link | libkorvel | raw client (floor) | raw client + lock + discard | pyvisa-py "
                      "| libkorvel / floor | libkorvel / raw + duties | libkorvel exchanges/s vs pyvisa-py |\n");
    std::fprintf(out, "|---|---|---|---|---|---|---|---|\n");
    for (const char* link : {"Tcp", "Pty"}) {
        const std::string prefix = link;
        const double korvel = realNs(r, prefix + "/Korvel");
        const double raw = realNs(r, prefix + "/Raw");
        const double duties = realNs(r, prefix + "/RawWithDuties");
        const double py = realNs(r, prefix + "/PyvisaPy");
        char a[32], b[32], c[32], d[32], e[32], f[32], g[32];
        std::fprintf(out, "| %s | %s | %s | %s | %s | %s | %s | %s |\n",
                     prefix == "Tcp" ? "loopback TCP" : "pseudo-terminal",
                     text(a, sizeof a, "%.1f us", korvel / 1000.0, korvel > 0),
                     text(b, sizeof b, "%.1f us", raw / 1000.0, raw > 0),
                     text(c, sizeof c, "%.1f us", duties / 1000.0, duties > 0),
                     text(d, sizeof d, "%.1f us", py / 1000.0, py > 0),
                     text(e, sizeof e, "%.3fx", korvel / raw, korvel > 0 && raw > 0),
                     text(f, sizeof f, "%.3fx", korvel / duties, korvel > 0 && duties > 0),
                     text(g, sizeof g, "%.2fx", py / korvel, korvel > 0 && py > 0));
    }
    std::fprintf(out, "\n| link | CPU per exchange: libkorvel / raw / raw + duties / pyvisa-py "
                      "| variation (cv) of the repetitions: libkorvel / raw / raw + duties / pyvisa-py |\n");
    std::fprintf(out, "|---|---|---|\n");
    for (const char* link : {"Tcp", "Pty"}) {
        const std::string prefix = link;
        auto cpu = [&](const char* who) {
            const auto found = r.medians.find(prefix + "/" + who);
            return found == r.medians.end() ? 0.0 : found->second.cpuNs / 1000.0;
        };
        auto cv = [&](const char* who) {
            const auto found = r.variation.find(prefix + "/" + who);
            return found == r.variation.end() ? 0.0 : found->second * 100.0;
        };
        const PeerCpu& peer = pyvisaCpu()[prefix];
        const double peerCpu = peer.exchanges > 0 ? peer.seconds * 1e6 / static_cast<double>(peer.exchanges) : 0.0;
        std::fprintf(out, "| %s | %.1f / %.1f / %.1f / %.1f us | %.0f%% / %.0f%% / %.0f%% / %.0f%% |\n",
                     prefix == "Tcp" ? "loopback TCP" : "pseudo-terminal", cpu("Korvel"), cpu("Raw"),
                     cpu("RawWithDuties"), peerCpu, cv("Korvel"), cv("Raw"), cv("RawWithDuties"), cv("PyvisaPy"));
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
