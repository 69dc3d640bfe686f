// Round trip of one identification query to qrv-sim, over loopback TCP, over
// a pseudo-terminal and through qrv-sim's GPIB adapter face (TCP): through libkorvel (lock, stale-input discard,
// write, read, unlock), through a raw client doing the same exchange (the
// floor), and through pyvisa with the pure-Python back end (the peer), all
// against the same simulator in the same run, repetitions interleaved.
// Prints the ratios of the medians after the table, and writes them as a
// Markdown table to $BENCH_REPORT when that is set.
//
// libkorvel runs with its traffic trace off (the paired rounds add a turn
// with a trace callback installed); a KORVEL_TRACE file in the environment
// would switch it on for the whole run, so the program refuses to start then.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvel.h"
#include "paired_rounds.h"
#include "pyvisa_peer.h"
#include "raw_client.h"
#include "sim_fixture.h"

namespace {

constexpr int kReplyCapacity = 256;

// Failed exchanges by benchmark, with the first reason. A failure does not
// end a run: Google Benchmark requires every repetition of a benchmark to
// run the same number of iterations, so a run cut short would abort the
// whole program. The count is printed with the results instead.
struct Failures {
    long long count = 0;
    std::string first;
};
std::map<std::string, Failures>& failures() {
    static std::map<std::string, Failures> byBenchmark;
    return byBenchmark;
}
void fail(const std::string& benchmark, const std::string& why) {
    Failures& f = failures()[benchmark];
    if (f.count++ == 0) f.first = why;
}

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

// The adapter face, with the supply at the driver's default address 5.
simtest::Sim& gpibSim() {
    static simtest::Sim instance(simtest::SimOptions{false, 10.0, {}, {"--prologix-port", "0"}});
    return instance;
}

const char kGpibResource[] = "GPIB0::5::INSTR";

// The floor over the adapter: the exchanges kvisa makes for one query and
// nothing else. Once: controller, no read-after-write, EOI on the last byte,
// no terminator added, a marker byte after the supply's EOI. Each query: the
// line, then "++read eoi", then the reply read up to the marker.
class AdapterFloor {
public:
    static constexpr char kMarker = static_cast<char>(0xFE);

    explicit AdapterFloor(int port) : client_(RawClient::tcp(port)) {
        ready_ = client_.send(
            "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 1\n++eot_char 254\n"
            "++read_tmo_ms 500\n++addr 5\n");
    }
    int query(char* reply, int capacity) {
        if (!ready_ || !client_.send("*IDN?\n") || !client_.send("++read eoi\n")) return -1;
        return client_.readUntil(kMarker, reply, capacity);
    }

private:
    RawClient client_;
    bool ready_ = false;
};

void adapterFloorQueries(benchmark::State& state, const char* name) {
    AdapterFloor floor(gpibSim().prologixPort());
    char reply[kReplyCapacity];
    for (auto _ : state) {
        if (floor.query(reply, kReplyCapacity) < 0) fail(name, "no reply");
        benchmark::DoNotOptimize(reply);
    }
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

void korvelQueries(benchmark::State& state, const char* name, const char* resource) {
    ViSession vi = 0;
    if (KORVEL_init(resource, 0, 0, &vi) < 0) {
        state.SkipWithError("cannot open the session");
        return;
    }
    char identity[kReplyCapacity + 1];
    for (auto _ : state) {
        if (const ViStatus status = KORVEL_idQuery(vi, identity); status < 0) {
            char why[32];
            std::snprintf(why, sizeof why, "status %08X", static_cast<unsigned>(status));
            fail(name, why);
        }
        benchmark::DoNotOptimize(identity);
    }
    KORVEL_close(vi);
}

void rawQueries(benchmark::State& state, const char* name, RawClient client) {
    char reply[kReplyCapacity];
    for (auto _ : state) {
        if (client.query("*IDN?\r", reply, kReplyCapacity) < 0) fail(name, "no reply");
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

// The lock duty as kvisa does it uncontended: a compare-and-swap taking a
// word of a lock file mapped shared, and a swap giving it back.
class SharedLockWord {
public:
    SharedLockWord() {
        char path[] = "/tmp/bench-roundtrip-lock-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) return;
        ::unlink(path);
        void* page = MAP_FAILED;
        if (::ftruncate(fd, 4096) == 0) page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (page != MAP_FAILED) word_ = static_cast<std::atomic<std::uint64_t>*>(page);
    }
    ~SharedLockWord() {
        if (word_ != nullptr) ::munmap(word_, 4096);
    }
    SharedLockWord(const SharedLockWord&) = delete;
    SharedLockWord& operator=(const SharedLockWord&) = delete;
    bool valid() const { return word_ != nullptr; }
    void take() {
        std::uint64_t free = 0;
        word_->compare_exchange_strong(free, 1);
    }
    void give() { word_->exchange(0); }

private:
    std::atomic<std::uint64_t>* word_ = nullptr;
};

// The raw client doing the duties the driver has for each query, with
// nothing else: the exclusive lock taken and released around it, and the
// stale-input discard before it. What libkorvel adds to this is its own
// overhead; what this adds to the floor is the price of the duties.
void dutifulRawQueries(benchmark::State& state, const char* name, RawClient client) {
    SharedLockWord lock;
    if (!lock.valid()) {
        state.SkipWithError("no lock file");
        return;
    }
    char reply[kReplyCapacity];
    for (auto _ : state) {
        lock.take();
        client.discardInput();
        const int got = client.query("*IDN?\r", reply, kReplyCapacity);
        lock.give();
        if (got < 0) fail(name, "no reply");
        benchmark::DoNotOptimize(reply);
    }
}

// One batch per run of the benchmark, timed by the peer itself.
void pyvisaQueries(benchmark::State& state, const char* name, bool serial) {
    PyvisaPeer& peer = pyvisaPeer(serial);
    if (!peer.ready()) {
        state.SkipWithError(("pyvisa-py: " + peer.error()).c_str());
        return;
    }
    double seconds = peer.run(state.max_iterations);
    if (seconds < 0) {
        // Counted, and charged a second an exchange so that it cannot pass
        // for a fast batch; the median shrugs off a rare one.
        fail(name, peer.error());
        seconds = static_cast<double>(state.max_iterations);
    }
    for (auto _ : state) state.SetIterationTime(seconds / static_cast<double>(state.max_iterations));
    PeerCpu& cpu = pyvisaCpu()[serial ? "Pty" : "Tcp"];
    cpu.seconds += peer.cpuSeconds();
    cpu.exchanges += state.max_iterations;
}

void registerAll() {
    benchmark::RegisterBenchmark("Tcp/Raw", [](benchmark::State& s) {
        rawQueries(s, "Tcp/Raw", RawClient::tcp(tcpSim().port()));
    })->UseRealTime();
    benchmark::RegisterBenchmark("Tcp/RawWithDuties", [](benchmark::State& s) {
        dutifulRawQueries(s, "Tcp/RawWithDuties", RawClient::tcp(tcpSim().port()));
    })->UseRealTime();
    benchmark::RegisterBenchmark("Tcp/Korvel", [](benchmark::State& s) {
        korvelQueries(s, "Tcp/Korvel", tcpSim().tcpResource().c_str());
    })->UseRealTime();
    benchmark::RegisterBenchmark("Tcp/PyvisaPy", [](benchmark::State& s) {
        pyvisaQueries(s, "Tcp/PyvisaPy", false);
    })->UseManualTime();
    benchmark::RegisterBenchmark("Gpib/Raw", [](benchmark::State& s) {
        adapterFloorQueries(s, "Gpib/Raw");
    })->UseRealTime();
    benchmark::RegisterBenchmark("Gpib/Korvel", [](benchmark::State& s) {
        korvelQueries(s, "Gpib/Korvel", kGpibResource);
    })->UseRealTime();
    benchmark::RegisterBenchmark("Pty/Raw", [](benchmark::State& s) {
        rawQueries(s, "Pty/Raw", RawClient::serial(ptySim().ptyPath()));
    })->UseRealTime();
    benchmark::RegisterBenchmark("Pty/RawWithDuties", [](benchmark::State& s) {
        dutifulRawQueries(s, "Pty/RawWithDuties", RawClient::serial(ptySim().ptyPath()));
    })->UseRealTime();
    benchmark::RegisterBenchmark("Pty/Korvel", [](benchmark::State& s) {
        korvelQueries(s, "Pty/Korvel", "ASRL1::INSTR");
    })->UseRealTime();
    benchmark::RegisterBenchmark("Pty/PyvisaPy", [](benchmark::State& s) {
        pyvisaQueries(s, "Pty/PyvisaPy", true);
    })->UseManualTime();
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

const char* linkName(const std::string& prefix) {
    if (prefix == "Tcp") return "loopback TCP";
    if (prefix == "Pty") return "pseudo-terminal";
    return "GPIB adapter (qrv-sim's, TCP)";
}

void summarise(const RatioReporter& r, std::FILE* out) {
    auto text = [](char* buf, size_t size, const char* format, double value, bool known) {
        if (known)
            std::snprintf(buf, size, format, value);
        else
            std::snprintf(buf, size, "n/a");
        return buf;
    };
    std::fprintf(out,
                 "| link | libkorvel (trace off) | raw client (floor) | raw client + lock + discard | pyvisa-py "
                 "| libkorvel / floor | libkorvel / raw + duties | libkorvel exchanges/s vs pyvisa-py |\n");
    std::fprintf(out, "|---|---|---|---|---|---|---|---|\n");
    for (const char* link : {"Tcp", "Pty", "Gpib"}) {
        const std::string prefix = link;
        const double korvel = realNs(r, prefix + "/Korvel");
        const double raw = realNs(r, prefix + "/Raw");
        const double duties = realNs(r, prefix + "/RawWithDuties");
        const double py = realNs(r, prefix + "/PyvisaPy");
        char a[32], b[32], c[32], d[32], e[32], f[32], g[32];
        std::fprintf(out, "| %s | %s | %s | %s | %s | %s | %s | %s |\n", linkName(prefix),
                     text(a, sizeof a, "%.1f us", korvel / 1000.0, korvel > 0),
                     text(b, sizeof b, "%.1f us", raw / 1000.0, raw > 0),
                     text(c, sizeof c, "%.1f us", duties / 1000.0, duties > 0),
                     text(d, sizeof d, "%.1f us", py / 1000.0, py > 0),
                     text(e, sizeof e, "%.3fx", korvel / raw, korvel > 0 && raw > 0),
                     text(f, sizeof f, "%.3fx", korvel / duties, korvel > 0 && duties > 0),
                     text(g, sizeof g, "%.2fx", py / korvel, korvel > 0 && py > 0));
    }
    std::fprintf(out,
                 "\n| link | CPU per exchange: libkorvel / raw / raw + duties / pyvisa-py "
                 "| variation (cv) of the repetitions: libkorvel / raw / raw + duties / pyvisa-py |\n");
    std::fprintf(out, "|---|---|---|\n");
    for (const char* link : {"Tcp", "Pty", "Gpib"}) {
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
                     linkName(prefix), cpu("Korvel"), cpu("Raw"), cpu("RawWithDuties"), peerCpu, cv("Korvel"),
                     cv("Raw"), cv("RawWithDuties"), cv("PyvisaPy"));
    }
    if (failures().empty()) {
        std::fprintf(out, "\nNo exchange failed.\n");
    } else {
        std::fprintf(out, "\nFailed exchanges (pyvisa-py: batches):\n");
        for (const auto& [name, f] : failures())
            std::fprintf(out, "- %s: %lld, first: %s\n", name.c_str(), f.count, f.first.c_str());
    }
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Seconds `count` exchanges took, or -1 at the first that failed: a block
// with a failure in it measures nothing.
template <typename Exchange>
double timeExchanges(int count, Exchange exchange) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (exchange() < 0) return -1.0;
    return seconds(start);
}

// Nanoseconds the process's main thread has been on a CPU: qrv-sim serves
// from one thread, so this is its own time, kernel included, to the
// nanosecond (the tick-counted times of /proc/<pid>/stat are 10 ms coarse).
double cpuNs(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
    double ns = -1;
    if (std::FILE* f = std::fopen(path, "r")) {
        if (std::fscanf(f, "%lf", &ns) != 1) ns = -1;
        std::fclose(f);
    }
    return ns;
}

// qrv-sim's CPU time per exchange while the floor's blocks run: the server's
// own turnaround, which every ratio against the floor carries in both terms.
class ServerShare {
public:
    explicit ServerShare(pid_t pid) : pid_(pid) {}
    // Runs `block` and keeps the simulator's time per exchange over it.
    double measure(int count, const std::function<double(int)>& block) {
        const double before = cpuNs(pid_);
        const double took = block(count);
        const double after = cpuNs(pid_);
        if (took > 0 && before >= 0 && after >= before) usPerExchange_.push_back((after - before) / 1000.0 / count);
        return took;
    }
    // "n/a" when the simulator's times could not be read.
    std::string median() const {
        if (usPerExchange_.empty()) return "n/a";
        std::vector<double> v = usPerExchange_;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        char text[32];
        std::snprintf(text, sizeof text, "%.1f us", n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
        return text;
    }

private:
    pid_t pid_;
    std::vector<double> usPerExchange_;
};

// The cheapest callback a program could install: what it shows is the
// driver's own price for a record (clocks, masking copy, shared lock).
std::atomic<unsigned long long> tracedBytes{0};
void countTraced(const KORVEL_TraceRecord* record, void*) {
    tracedBytes.fetch_add(record->length, std::memory_order_relaxed);
}

// The paired rounds over one link: libkorvel, the raw client, the raw client
// with the driver's duties, and pyvisa-py, each with its own connection.
void pairedRounds(bool serial, int rounds, int blockSize, std::FILE* out) {
    const char* link = serial ? "pseudo-terminal" : "loopback TCP";
    ViSession vi = 0;
    const std::string resource = serial ? "ASRL1::INSTR" : tcpSim().tcpResource();
    if (KORVEL_init(resource.c_str(), 0, 0, &vi) < 0) {
        std::fprintf(out, "| %s | the driver's session did not open |\n", link);
        return;
    }
    auto open = [&] { return serial ? RawClient::serial(ptySim().ptyPath()) : RawClient::tcp(tcpSim().port()); };
    RawClient raw = open();
    RawClient dutiful = open();
    SharedLockWord lock;
    if (!lock.valid()) {
        KORVEL_close(vi);
        std::fprintf(out, "| %s | no lock file for the raw client's duties |\n", link);
        return;
    }
    PyvisaPeer& peer = pyvisaPeer(serial);
    char reply[kReplyCapacity + 1];
    ServerShare server(serial ? ptySim().pid() : tcpSim().pid());

    std::vector<Contender> contenders{
        {"libkorvel", [&](int count) { return timeExchanges(count, [&] { return KORVEL_idQuery(vi, reply); }); }},
        {"raw",
         [&](int count) {
             return server.measure(count, [&](int n) {
                 return timeExchanges(n, [&] { return raw.query("*IDN?\r", reply, kReplyCapacity); });
             });
         }},
        {"raw + duties",
         [&](int count) {
             return timeExchanges(count, [&] {
                 lock.take();
                 dutiful.discardInput();
                 const int got = dutiful.query("*IDN?\r", reply, kReplyCapacity);
                 lock.give();
                 return got;
             });
         }},
        {"libkorvel, trace on",
         [&](int count) {
             KORVEL_SetTraceCallback(countTraced, nullptr);
             const double took = timeExchanges(count, [&] { return KORVEL_idQuery(vi, reply); });
             KORVEL_SetTraceCallback(nullptr, nullptr);
             return took;
         }},
    };
    if (peer.ready()) contenders.push_back({"pyvisa-py", [&](int count) { return peer.run(count); }});
    const PairedResult r = runPairedRounds(contenders, rounds, blockSize);
    KORVEL_close(vi);
    if (r.perExchangeUs[0].empty()) {
        std::fprintf(out, "| %s | every round failed |\n", link);
        return;
    }
    char py[32] = "n/a", pyRatio[32] = "n/a";
    if (contenders.size() > 4) {
        std::snprintf(py, sizeof py, "%.1f us", medianUs(r, 4));
        std::snprintf(pyRatio, sizeof pyRatio, "%.2fx", medianRatio(r, 4, 0));
    }
    std::fprintf(
        out, "| %s | %.1f us | %.1f us | %.1f us | %s | %.3fx | %.3fx | %s | %.1f us | %.3fx | %s | %zu of %d |\n",
        link, medianUs(r, 0), medianUs(r, 1), medianUs(r, 2), py, medianRatio(r, 0, 1), medianRatio(r, 0, 2), pyRatio,
        medianUs(r, 3), medianRatio(r, 3, 0), server.median().c_str(), r.perExchangeUs[0].size(), rounds);
}

// The paired rounds over the adapter: libkorvel through GPIB0::5::INSTR and
// the adapter floor, each with its own connection to the same adapter face.
void pairedGpibRounds(int rounds, int blockSize, std::FILE* out) {
    const char* link = linkName("Gpib");
    ViSession vi = 0;
    if (KORVEL_init(kGpibResource, 0, 0, &vi) < 0) {
        std::fprintf(out, "| %s | the driver's session did not open |\n", link);
        return;
    }
    AdapterFloor floor(gpibSim().prologixPort());
    char reply[kReplyCapacity + 1];
    ServerShare server(gpibSim().pid());
    std::vector<Contender> contenders{
        {"libkorvel", [&](int count) { return timeExchanges(count, [&] { return KORVEL_idQuery(vi, reply); }); }},
        {"raw",
         [&](int count) {
             return server.measure(
                 count, [&](int n) { return timeExchanges(n, [&] { return floor.query(reply, kReplyCapacity); }); });
         }},
    };
    const PairedResult r = runPairedRounds(contenders, rounds, blockSize);
    KORVEL_close(vi);
    if (r.perExchangeUs[0].empty()) {
        std::fprintf(out, "| %s | every round failed |\n", link);
        return;
    }
    std::fprintf(out, "| %s | %.1f us | %.1f us | n/a | n/a | %.3fx | n/a | n/a | n/a | n/a | %s | %zu of %d |\n", link,
                 medianUs(r, 0), medianUs(r, 1), medianRatio(r, 0, 1), server.median().c_str(),
                 r.perExchangeUs[0].size(), rounds);
}

void pairedSummary(std::FILE* out, int rounds, int blockSize) {
    std::fprintf(out,
                 "| link | libkorvel (trace off) | raw client (floor) | raw client + lock + discard | pyvisa-py "
                 "| libkorvel / floor | libkorvel / raw + duties | libkorvel exchanges/s vs pyvisa-py "
                 "| libkorvel, trace callback on | trace on / trace off "
                 "| qrv-sim's CPU per exchange (the floor's blocks) "
                 "| rounds kept |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    pairedRounds(false, rounds, blockSize, out);
    pairedRounds(true, rounds, blockSize, out);
    pairedGpibRounds(rounds, blockSize, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* trace = std::getenv("KORVEL_TRACE"); trace && *trace) {
        std::fprintf(stderr, "query_roundtrip_bench: unset KORVEL_TRACE: the driver is measured with its trace off\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    // The serial session finds the simulator's terminal through this name.
    setenv("KORVEL_ASRL1", ptySim().ptyPath().c_str(), 1);
    // GPIB board 0 is the simulator's adapter, whatever the caller's configuration says.
    const std::string adapter = "prologix:127.0.0.1:" + std::to_string(gpibSim().prologixPort());
    setenv("KORVEL_GPIB0", adapter.c_str(), 1);
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nMedians of the repetitions:\n");
    summarise(reporter, stdout);

    const char* roundsText = std::getenv("PAIRED_ROUNDS");
    const int rounds = roundsText && *roundsText ? std::atoi(roundsText) : 200;
    const int blockSize = 50;
    std::string paired;
    if (rounds > 0) {
        std::printf("\nPaired rounds (%d rounds of %d exchanges each, medians of the rounds' ratios):\n", rounds,
                    blockSize);
        char* text = nullptr;
        size_t size = 0;
        if (std::FILE* buffer = open_memstream(&text, &size)) {
            pairedSummary(buffer, rounds, blockSize);
            std::fclose(buffer);
            paired.assign(text, size);
            std::free(text);
        }
        std::fputs(paired.c_str(), stdout);
    }
    if (const char* path = std::getenv("BENCH_REPORT"); path && *path) {
        if (std::FILE* out = std::fopen(path, "w")) {
            if (rounds > 0) {
                std::fprintf(out,
                             "Paired rounds: the five take turns in blocks of %d exchanges, the order turning "
                             "each round; times are medians over %d rounds, ratios medians of the rounds' own "
                             "ratios (a round with a failed exchange is dropped whole). Over the GPIB adapter "
                             "two take turns: libkorvel on GPIB0::5::INSTR (KORVEL_GPIB0 naming qrv-sim's "
                             "adapter face) and the raw client making the same adapter exchanges. qrv-sim's CPU "
                             "per exchange is the simulator's own time on a CPU (kernel included, from "
                             "/proc/<pid>/schedstat) over the floor's blocks, median of the rounds: the server's "
                             "share of the floor, which every ratio carries in both terms:\n\n",
                             blockSize, rounds);
                std::fputs(paired.c_str(), out);
                std::fprintf(out, "\nGoogle Benchmark, medians of the interleaved repetitions:\n\n");
            }
            summarise(reporter, out);
            std::fclose(out);
        }
    }
    benchmark::Shutdown();
    return 0;
}
