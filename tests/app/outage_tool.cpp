// How long the front panel stops answering the operator when the supply goes
// away while the readings run: the real program in-process, scripted like the
// app tests, against qrv-sim over LAN and the pseudo-terminal, with the
// session timeouts the driver sets when it opens (8000 ms LAN, 7000 ms
// serial). Everything runs on the one user-interface thread, so the time a
// timer tick or a control callback spends inside the driver is time in which
// no input is handled.
//
//   dvz-outage [ticks]       (default 3 ticks measured per case)
//
// Prints one line per link and outage: the tick time before the outage, the
// tick times during it, an operator command (a typed voltage) during it, and
// for a silence that ends, the tick time after it.
#include "app_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using apptest::AppHarness;
using apptest::Link;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename Action>
double timed(Action action) {
    const auto start = Clock::now();
    action();
    return msSince(start);
}

std::vector<double> tickTimes(AppHarness& app, int ticks) {
    std::vector<double> times;
    for (int i = 0; i < ticks; ++i) times.push_back(timed([&] { app.tick(); }));
    return times;
}

std::string list(const std::vector<double>& times) {
    std::string out;
    char item[32];
    for (double t : times) {
        std::snprintf(item, sizeof item, "%s%.1f", out.empty() ? "" : " ", t);
        out += item;
    }
    return out;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

enum class Outage { Silent, Killed };

void measure(Link link, Outage outage, int ticks) {
    auto sim = apptest::startSim(link);
    auto app = AppHarness::live(link, *sim);
    if (!app.running()) throw std::runtime_error("the main panel did not come up against qrv-sim");
    const int timeoutMs = link == Link::Lan ? 8000 : 7000;
    app.setTimeout(timeoutMs);

    const double before = median(tickTimes(app, 5 * ticks));
    if (outage == Outage::Silent) {
        sim->fault("SILENT");
    } else {
        sim->kill();
    }
    const std::vector<double> during = tickTimes(app, ticks);
    const double command = timed([&] { app.commit(MAIN_VOLT, 5.0); });
    std::string after = "-";
    if (outage == Outage::Silent) {
        sim->fault("NONE");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", median(tickTimes(app, 5)));
        after = text;
    }
    std::printf("%-6s  %-6s  timeout %5d ms  tick before %.2f ms  ticks during [%s] ms  "
                "typed voltage %.1f ms  tick after %s ms\n",
                apptest::linkName(link), outage == Outage::Silent ? "silent" : "killed", timeoutMs, before,
                list(during).c_str(), command, after.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    try {
        for (Link link : {Link::Lan, Link::Serial}) {
            for (Outage outage : {Outage::Silent, Outage::Killed}) measure(link, outage, ticks);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dvz-outage: %s\n", e.what());
        return 1;
    }
    return 0;
}
