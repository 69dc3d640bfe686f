// Round trip of one identification query to qrv-sim over loopback: through
// libkorvel (lock, stale-input discard, write, read, unlock) against a raw
// socket client doing the same exchange with the same server in the same
// run. Prints the ratio of the medians at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include "korvel.h"
#include "raw_client.h"
#include "sim_fixture.h"

namespace {

simtest::Sim& sim() {
    static simtest::Sim instance;
    return instance;
}

void KorvelIdQuery(benchmark::State& state) {
    ViSession vi = 0;
    if (KORVEL_init(sim().tcpResource().c_str(), 0, 0, &vi) < 0) {
        state.SkipWithError("cannot open the session");
        return;
    }
    char identity[257];
    for (auto _ : state) {
        if (KORVEL_idQuery(vi, identity) < 0) state.SkipWithError("query failed");
        benchmark::DoNotOptimize(identity);
    }
    KORVEL_close(vi);
}

void RawSocketIdQuery(benchmark::State& state) {
    RawClient client(sim().port());
    char reply[257];
    for (auto _ : state) {
        if (client.query("*IDN?\r", reply, 256) < 0) state.SkipWithError("query failed");
        benchmark::DoNotOptimize(reply);
    }
}

BENCHMARK(RawSocketIdQuery)->UseRealTime();
BENCHMARK(KorvelIdQuery)->UseRealTime();

// Keeps the medians so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto korvel = reporter.medians.find("KorvelIdQuery");
    const auto raw = reporter.medians.find("RawSocketIdQuery");
    if (korvel != reporter.medians.end() && raw != reporter.medians.end() && raw->second > 0) {
        std::printf("median round trip: libkorvel %.1f us, raw socket %.1f us, ratio %.3f\n", korvel->second / 1000.0,
                    raw->second / 1000.0, korvel->second / raw->second);
    }
    benchmark::Shutdown();
    return 0;
}
