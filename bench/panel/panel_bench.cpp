// The front panel's cost against a bare Qt window, each in its own process:
// start-up time (process start to the window first painted), and CPU time
// and peak memory over a fixed number of main-timer ticks, in demonstration
// mode and live against qrv-sim over LAN (and, for the ticks, a bare window
// running an empty timer as often). Runs of the kinds are
// interleaved (the order turns each round) so that drift on a busy machine
// falls on all alike. Also measures the CPU cost of one timer exchange, to
// tell how much of the live panel's CPU the exchanges themselves account for.
//
// The panel runs as the program does, its logic on a thread of its own;
// --single-thread runs it on the window's thread alone, as it once ran. Each
// child has a time limit (--child-limit seconds; by default 20 s and three
// times the ticks' time), past which it is killed and the run fails saying so.
//
//   bench-panel [--ticks N] [--runs R] [--startup-runs S] [--report FILE]
//               [--child-log FILE] [--single-thread] [--child-limit S]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app_harness.h"
#include "child_protocol.h"
#include "korvel.h"

extern char** environ;

namespace {

using panelbench::monotonicNs;

enum class Kind {
    Bare,
    BareTimer,
    Demo,
    Live,
    DemoNoChart,
    LiveNoChart
};
const char* kindName(Kind k) {
    switch (k) {
        case Kind::Bare: return "bare Qt window";
        case Kind::BareTimer: return "bare window + empty 0.1 s timer";
        case Kind::Demo: return "panel, demo";
        case Kind::Live: return "panel, live LAN";
        case Kind::DemoNoChart: return "panel, demo, chart hidden";
        case Kind::LiveNoChart: return "panel, live LAN, chart hidden";
    }
    return "";
}

struct Options {
    int ticks = 100;
    int runs = 3;
    int startupRuns = 21;
    std::string report;
    std::string childLog = "/dev/null";  // where the children's own messages go
    bool singleThread = false;           // the program on the window's thread, as it once ran
    double childLimitSeconds = 0;        // 0: from the ticks
};

struct Result {
    double startupMs = 0;
    double cpuMs = 0;       // whole process, user + sys
    double shownCpuMs = 0;  // of which before the window was painted
    double maxRssMb = 0;
    int ticks = 0;
    int width = 0, height = 0;
    size_t lines = 0;          // lines the simulator received (live only)
    double tickCpuMs = 0;      // in delivering the ticks
    int exchanges = 0;         // the timer's queries
    double exchangeCpuMs = 0;  // in them
    int paints = 0;            // widgets painted after the first paint
    double switches = 0;       // context switches, voluntary and not, all threads
    double shownSwitches = 0;  // of which before the window was painted
    // Each thread's own CPU when the window was first painted and at the end
    // (the program's thread: 0 on a single thread).
    double windowShownCpuMs = 0, windowCpuMs = 0;
    double programShownCpuMs = 0, programCpuMs = 0;
};

std::string programDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// Reads what the child says until it closes its output, then waits for it
// to end, both before `deadline` (CLOCK_MONOTONIC, ns); a child that has not
// ended by then is killed, and the answer is false.
bool collectChild(pid_t pid, int out, std::int64_t deadline, std::string& text, int& status, rusage& usage) {
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (bool reading = true;;) {
        const std::int64_t left = deadline - monotonicNs();
        if (left <= 0) break;
        // Without a descriptor to wait on: the child closed its output, so it is ending.
        if (!reading && exited < 0) return wait4(pid, &status, 0, &usage) == pid;
        pollfd fd{reading ? out : exited, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left / 1000000 + 1, 60000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (!reading) {
            close(exited);
            return wait4(pid, &status, 0, &usage) == pid;
        }
        char buffer[512];
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            reading = false;
    }
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    if (exited >= 0) close(exited);
    return false;
}

Result runChild(const std::vector<std::string>& args, const std::string& log, double limitSeconds) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const std::int64_t started = monotonicNs();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    std::string text;
    int status = 0;
    rusage usage{};
    const bool ended =
        collectChild(pid, out[0], started + static_cast<std::int64_t>(limitSeconds * 1e9), text, status, usage);
    close(out[0]);
    std::string command;
    for (const std::string& a : args) command += (command.empty() ? "" : " ") + a;
    if (!ended) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.0f", limitSeconds);
        throw std::runtime_error(command + " did not finish within " + limit +
                                 " s (--child-limit) and was killed; it said: " + text + " (see " + log + ")");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command + " failed; it said: " + text + " (see " + log + ")");

    Result r;
    std::istringstream lines(text);
    std::string key;
    bool shown = false;
    auto ms = [&lines] {
        long long ns = 0;
        lines >> ns;
        return static_cast<double>(ns) / 1e6;
    };
    while (lines >> key) {
        if (key == "shown") {
            long long at = 0;
            lines >> at;
            r.startupMs = static_cast<double>(at - started) / 1e6;
            shown = true;
        } else if (key == "shown-cpu") {
            r.shownCpuMs = ms();
        } else if (key == "shown-switches") {
            lines >> r.shownSwitches;
        } else if (key == "size") {
            lines >> r.width >> r.height;
        } else if (key == "ticks") {
            lines >> r.ticks;
        } else if (key == "tick-cpu") {
            r.tickCpuMs = ms();
        } else if (key == "exchanges") {
            lines >> r.exchanges;
        } else if (key == "exchange-cpu") {
            r.exchangeCpuMs = ms();
        } else if (key == "paints") {
            lines >> r.paints;
        } else if (key == "window-cpu-shown") {
            r.windowShownCpuMs = ms();
        } else if (key == "program-cpu-shown") {
            r.programShownCpuMs = ms();
        } else if (key == "window-cpu") {
            r.windowCpuMs = ms();
        } else if (key == "program-cpu") {
            r.programCpuMs = ms();
        } else {
            std::getline(lines, key);  // whatever else it said
        }
    }
    if (!shown) throw std::runtime_error(command + " never showed its window; it said: " + text + " (see " + log + ")");
    auto tvMs = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
    };
    r.cpuMs = tvMs(usage.ru_utime) + tvMs(usage.ru_stime);
    r.maxRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // reported in KiB
    r.switches = static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
    return r;
}

class Bench {
public:
    explicit Bench(const Options& o) : options_(o), dir_(programDir()), sim_(apptest::startSim()) {
        if (o.singleThread) setenv("DOVIRAZ_BENCH_SINGLE_THREAD", "1", 1);
    }

    Result run(Kind kind, int ticks) {
        // The same panel with the strip chart hidden and fed nothing, for
        // what the chart costs.
        if (kind == Kind::DemoNoChart || kind == Kind::LiveNoChart) {
            setenv("DOVIRAZ_HIDE_CHART", "1", 1);
            Result r = run(kind == Kind::DemoNoChart ? Kind::Demo : Kind::Live, ticks);
            unsetenv("DOVIRAZ_HIDE_CHART");
            return r;
        }
        // A child that hangs (a popup nobody answers, a connection that
        // never comes) fails the run in bounded time instead of stalling it.
        const double limit = options_.childLimitSeconds > 0 ? options_.childLimitSeconds
                                                            : 20.0 + 3.0 * ticks * panelbench::kTickMs / 1000.0;
        switch (kind) {
            case Kind::Bare:
                return runChild({dir_ + "/bench-bare-window", std::to_string(ticks), std::to_string(width_),
                                 std::to_string(height_)},
                                options_.childLog, limit);
            case Kind::BareTimer:
                return runChild({dir_ + "/bench-bare-window", std::to_string(ticks), std::to_string(width_),
                                 std::to_string(height_), "timer"},
                                options_.childLog, limit);
            case Kind::Demo: {
                Result r =
                    runChild({dir_ + "/bench-panel-child", "demo", std::to_string(ticks)}, options_.childLog, limit);
                width_ = r.width;
                height_ = r.height;
                return r;
            }
            case Kind::Live: {
                sim_->clearLog();
                Result r =
                    runChild({dir_ + "/bench-panel-child", "lan", std::to_string(sim_->port()), std::to_string(ticks)},
                             options_.childLog, limit);
                r.lines = sim_->log().size();
                return r;
            }
            case Kind::DemoNoChart:
            case Kind::LiveNoChart: break;  // handled above
        }
        return {};
    }

    // CPU of one exchange of the timer's cycle, in this process: the same
    // five queries the live panel makes, one after another.
    double exchangeCpuUs(int cycles) {
        ViSession vi = 0;
        const std::string resource = sim_->tcpResource();
        if (KORVEL_init(resource.c_str(), 0, 0, &vi) < 0) throw std::runtime_error("cannot open " + resource);
        auto threadCpuNs = [] {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
        };
        ViReal64 value = 0;
        ViInt16 mode = 0;
        const double before = threadCpuNs();
        for (int i = 0; i < cycles; ++i) {
            KORVEL_MeasureDCVolt(vi, &value);
            KORVEL_MeasureDCCurr(vi, &value);
            KORVEL_OutputVoltQuery(vi, &value);
            KORVEL_OutputCurrQuery(vi, &value);
            KORVEL_ModeQuery(vi, &mode);
        }
        const double spent = threadCpuNs() - before;
        KORVEL_close(vi);
        sim_->clearLog();
        return spent / 1e3 / (cycles * 5.0);
    }

    int width() const { return width_; }
    int height() const { return height_; }

private:
    Options options_;
    std::string dir_;
    std::unique_ptr<simtest::Sim> sim_;
    int width_ = 0, height_ = 0;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double spread(std::vector<double> v) {  // (max - min) / median, in percent
    if (v.empty()) return 0;
    const double m = median(v);
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return m > 0 ? (*hi - *lo) / m * 100.0 : 0;
}

// The middle half's width against the median, in percent: on a machine
// others share, one run in ten meets a burst of their work, and the full
// range then says more about them than about the program.
double middleSpread(std::vector<double> v) {
    if (v.size() < 4) return spread(v);
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        const double pos = q * static_cast<double>(v.size() - 1);
        const size_t i = static_cast<size_t>(pos);
        const double frac = pos - static_cast<double>(i);
        return i + 1 < v.size() ? v[i] * (1 - frac) + v[i + 1] * frac : v[i];
    };
    const double m = median(v);
    return m > 0 ? (at(0.75) - at(0.25)) / m * 100.0 : 0;
}

// Ratios of runs made side by side (the same round), so that a burst of
// other work falls on both of a pair.
std::vector<double> pairedRatios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (b[i] > 0) out.push_back(a[i] / b[i]);
    return out;
}

template <class Get>
std::vector<double> column(const std::vector<Result>& rs, Get get) {
    std::vector<double> out;
    for (const Result& r : rs) out.push_back(get(r));
    return out;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--ticks")
            o.ticks = std::stoi(next());
        else if (a == "--runs")
            o.runs = std::stoi(next());
        else if (a == "--startup-runs")
            o.startupRuns = std::stoi(next());
        else if (a == "--report")
            o.report = next();
        else if (a == "--child-log")
            o.childLog = next();
        else if (a == "--single-thread")
            o.singleThread = true;
        else if (a == "--child-limit")
            o.childLimitSeconds = std::stod(next());
        else
            throw std::runtime_error("unknown option " + a);
    }
    if (o.ticks < 1 || o.runs < 1 || o.startupRuns < 1) throw std::runtime_error("counts must be positive");
    if (!(o.childLimitSeconds >= 0)) throw std::runtime_error("--child-limit must not be negative");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse(argc, argv);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        Bench bench(options);
        const std::array<Kind, 3> kinds{Kind::Demo, Kind::Live, Kind::Bare};
        const std::array<Kind, 6> tickKinds{Kind::Demo,      Kind::Live,        Kind::Bare,
                                            Kind::BareTimer, Kind::DemoNoChart, Kind::LiveNoChart};

        // A first run of each warms the caches and tells the window's size;
        // the demo run goes first, so the bare window gets the panel's size.
        for (Kind k : kinds) bench.run(k, 0);
        std::fprintf(stderr, "bench-panel: main panel %dx%d\n", bench.width(), bench.height());

        std::map<Kind, std::vector<Result>> startup, ticking;
        for (int round = 0; round < options.startupRuns; ++round)
            for (int i = 0; i < 3; ++i) {
                const Kind k = kinds[(round + i) % 3];
                startup[k].push_back(bench.run(k, 0));
            }
        for (int round = 0; round < options.runs; ++round)
            for (int i = 0; i < 6; ++i) {
                const Kind k = tickKinds[(round + i) % 6];
                std::fprintf(stderr, "bench-panel: round %d, %s, %d ticks\n", round + 1, kindName(k), options.ticks);
                ticking[k].push_back(bench.run(k, options.ticks));
            }
        const double exchangeUs = bench.exchangeCpuUs(400);

        std::ostringstream md;
        char line[512];
        const double bareStart = median(column(startup[Kind::Bare], [](const Result& r) { return r.startupMs; }));
        md << "Start-up, process start to the window first painted (median of " << options.startupRuns
           << " runs, interleaved; spread = middle half (interquartile range) / median, full range (max-min)/median in "
              "brackets; paired = the median of the ratios of runs made in the same round, and its spread; CPU = the "
              "process's own CPU time until then, which others' load moves less than the clock):\n\n";
        md << "| program | start-up | spread | vs bare window | paired vs bare | CPU until painted | spread | CPU vs "
              "bare |\n|---|---|---|---|---|---|---|---|\n";
        const auto bareWall = column(startup[Kind::Bare], [](const Result& r) { return r.startupMs; });
        const auto bareShownCpu = column(startup[Kind::Bare], [](const Result& r) { return r.shownCpuMs; });
        for (Kind k : {Kind::Bare, Kind::Demo, Kind::Live}) {
            const auto v = column(startup[k], [](const Result& r) { return r.startupMs; });
            const auto cpu = column(startup[k], [](const Result& r) { return r.shownCpuMs; });
            const auto paired = pairedRatios(v, bareWall);
            const double bareCpu = median(bareShownCpu);
            std::snprintf(
                line, sizeof line,
                "| %s | %.1f ms | %.0f%% (%.0f%%) | %.2fx | %.2fx, spread %.0f%% | %.1f ms | %.0f%% | %.2fx |\n",
                kindName(k), median(v), middleSpread(v), spread(v), bareStart > 0 ? median(v) / bareStart : 0.0,
                median(paired), middleSpread(paired), median(cpu), middleSpread(cpu),
                bareCpu > 0 ? median(cpu) / bareCpu : 0.0);
            md << line;
        }

        const auto bareRss = median(column(ticking[Kind::Bare], [](const Result& r) { return r.maxRssMb; }));
        const auto bareCpu = median(column(ticking[Kind::Bare], [](const Result& r) { return r.cpuMs; }));
        const auto timerCpu = median(column(ticking[Kind::BareTimer], [](const Result& r) { return r.cpuMs; }));
        md << "\n"
           << options.ticks << " ticks of the 0.1 s main timer (" << options.ticks * panelbench::kTickMs / 1000.0
           << " s shown), median of " << options.runs
           << " runs each, interleaved; the bare window is shown for the same time at the main panel's size ("
           << bench.width() << "x" << bench.height() << "). The panel's logic runs "
           << (options.singleThread ? "on the window's thread (--single-thread), not as the program runs it"
                                    : "on a thread of its own beside the window's, as the program runs it")
           << ". \"While ticking\" is what a process spent after its window was painted less the same for a run that "
              "quits as soon as it is painted (the start-up runs): CPU (user+sys), and context switches (voluntary "
              "and not, all threads), the price of every hand-over between the threads. Paints: widgets' paint "
              "events after the first paint, the panel only.\n\n";
        // What a process spends after its window is painted, less the same
        // for a run that quits at once (the start-up runs): the ticks' share.
        auto whileTicking = [&](Kind k, double (*after)(const Result&)) {
            // The timer changes nothing before the window is painted.
            const Kind started = k == Kind::BareTimer     ? Kind::Bare
                                 : k == Kind::DemoNoChart ? Kind::Demo
                                 : k == Kind::LiveNoChart ? Kind::Live
                                                          : k;
            return median(column(ticking[k], after)) - median(column(startup[started], after));
        };
        auto cpuAfter = [](const Result& r) { return r.cpuMs - r.shownCpuMs; };
        auto switchesAfter = [](const Result& r) { return r.switches - r.shownSwitches; };
        auto windowAfter = [](const Result& r) { return r.windowCpuMs - r.windowShownCpuMs; };
        auto programAfter = [](const Result& r) { return r.programCpuMs - r.programShownCpuMs; };
        const double timerAfter = whileTicking(Kind::BareTimer, cpuAfter);
        md << "| program | CPU, whole process | while ticking | window's thread | "
           << (options.singleThread ? "in the ticks' own work" : "program's thread")
           << " | in the "
              "exchanges | context switches while ticking | paints | peak memory (max RSS) | memory vs bare | CPU vs "
              "bare | CPU vs bare + timer | while ticking vs bare + timer |\n"
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
        for (Kind k : {Kind::Bare, Kind::BareTimer, Kind::Demo, Kind::Live, Kind::DemoNoChart, Kind::LiveNoChart}) {
            const auto& rs = ticking[k];
            const bool panel = k != Kind::Bare && k != Kind::BareTimer;
            const bool live = k == Kind::Live || k == Kind::LiveNoChart;
            const double cpu = median(column(rs, [](const Result& r) { return r.cpuMs; }));
            const double after = whileTicking(k, cpuAfter);
            auto msOrDash = [](bool shown, double ms) {
                return shown ? std::to_string(std::lround(ms)) + " ms" : std::string("-");
            };
            // On one thread the window's share is the whole, and the ticks'
            // own work (the callback, not the repaints after it) is the
            // program's.
            const std::string window = msOrDash(panel && !options.singleThread, whileTicking(k, windowAfter));
            const std::string program =
                msOrDash(panel, options.singleThread ? median(column(rs, [](const Result& r) { return r.tickCpuMs; }))
                                                     : whileTicking(k, programAfter));
            const std::string exchange =
                msOrDash(live, median(column(rs, [](const Result& r) { return r.exchangeCpuMs; })));
            const std::string paints = panel ? std::to_string(std::lround(median(column(
                                                   rs, [](const Result& r) { return static_cast<double>(r.paints); }))))
                                             : std::string("-");
            const double rss = median(column(rs, [](const Result& r) { return r.maxRssMb; }));
            std::snprintf(
                line, sizeof line,
                "| %s | %.0f ms | %.0f ms | %s | %s | %s | %.0f | %s | %.1f MB | %.2fx | %.2fx | %.2fx | %.2fx |\n",
                kindName(k), cpu, after, window.c_str(), program.c_str(), exchange.c_str(),
                whileTicking(k, switchesAfter), paints.c_str(), rss, bareRss > 0 ? rss / bareRss : 0.0,
                bareCpu > 0 ? cpu / bareCpu : 0.0, timerCpu > 0 ? cpu / timerCpu : 0.0,
                timerAfter > 0 ? after / timerAfter : 0.0);
            md << line;
        }
        const auto& live = ticking[Kind::Live];
        const double bareAfter = whileTicking(Kind::Bare, cpuAfter);
        const double liveAfter = whileTicking(Kind::Live, cpuAfter);
        const double liveExchangeMs = median(column(live, [](const Result& r) { return r.exchangeCpuMs; }));
        const double liveExchanges =
            median(column(live, [](const Result& r) { return static_cast<double>(r.exchanges); }));
        const double lines = median(column(live, [](const Result& r) { return static_cast<double>(r.lines); }));
        std::snprintf(
            line, sizeof line,
            "\nLive: %.0f timer exchanges (%.0f lines reached the simulator in all, the opening's "
            "included) took %.1f ms of CPU, %.0f us each as the panel makes them, once every 0.1 s (in a "
            "tight loop one takes %.1f us): %.0f%% of the live panel's CPU while ticking, "
            "%.0f%% of what it spent while ticking beyond the idle bare window (%.1f ms), and %.0f%% of "
            "what it spent beyond the bare window waking up as often (%.1f ms).\n",
            liveExchanges, lines, liveExchangeMs, liveExchanges > 0 ? liveExchangeMs * 1000 / liveExchanges : 0.0,
            exchangeUs, liveAfter > 0 ? liveExchangeMs / liveAfter * 100 : 0.0,
            liveAfter - bareAfter > 0 ? liveExchangeMs / (liveAfter - bareAfter) * 100 : 0.0, liveAfter - bareAfter,
            liveAfter - timerAfter > 0 ? liveExchangeMs / (liveAfter - timerAfter) * 100 : 0.0, liveAfter - timerAfter);
        md << line;

        // What the strip chart costs: the same panel drawing it against the
        // panel with the chart hidden and fed nothing.
        md << "\nStrip chart, CPU of the panel drawing it against the same panel with it hidden "
              "(DOVIRAZ_HIDE_CHART=1), per "
           << options.ticks
           << " ticks:\n\n"
              "| mode | whole process, chart / hidden | while ticking, chart / hidden |\n|---|---|---|\n";
        for (auto [with, without, name] : {std::tuple{Kind::Demo, Kind::DemoNoChart, "demo"},
                                           std::tuple{Kind::Live, Kind::LiveNoChart, "live LAN"}}) {
            const double a = median(column(ticking[with], [](const Result& r) { return r.cpuMs; }));
            const double b = median(column(ticking[without], [](const Result& r) { return r.cpuMs; }));
            const double ta = whileTicking(with, cpuAfter), tb = whileTicking(without, cpuAfter);
            std::snprintf(line, sizeof line, "| %s | %.0f / %.0f ms = %.2fx | %.0f / %.0f ms = %.2fx |\n", name, a, b,
                          b > 0 ? a / b : 0.0, ta, tb, tb > 0 ? ta / tb : 0.0);
            md << line;
        }

        std::fputs(md.str().c_str(), stdout);
        if (!options.report.empty()) {
            std::FILE* out = std::fopen(options.report.c_str(), "w");
            if (!out) throw std::runtime_error("cannot write " + options.report);
            std::fputs(md.str().c_str(), out);
            std::fclose(out);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-panel: %s\n", e.what());
        return 1;
    }
}
