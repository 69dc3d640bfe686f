// How well the front panel answers the operator while the supply is normal,
// silent or killed: the real program in-process on its own thread, against
// qrv-sim over LAN and the pseudo-terminal, with the session timeouts the
// driver sets when it opens (8000 ms LAN, 7000 ms serial), the window's thread
// running Qt's real event loop and the panel's real 0.1 s timer. Another
// thread probes the window every few milliseconds with a posted event and a
// repaint and times how long the window's thread takes to handle each.
//
//   dvz-outage [silent-seconds]   (default 10: longer than one timeout)
//
// Prints a Markdown table of the probe times (median, 99th percentile, worst)
// per link and state of the supply, then the time from the start of a silence
// to the waiting indicator, from pressing Disconnect during it to the lost
// state, from killing the supply to the lost
// state, and from the supply's return to the first reading after Reconnect.
#include "app_harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using apptest::AppHarness;
using apptest::Link;

namespace {

// Often enough for a fine figure, seldom enough that painting the whole
// panel for every probe leaves the window's thread mostly idle.
constexpr int kProbeEveryMs = 20;
constexpr int kNormalMs = 3000;
constexpr int kKilledMs = 3000;
constexpr int kWaitLimitMs = 20000;

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1.0;
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

std::string summary(const std::vector<double>& ms) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", percentile(ms, 0.5), percentile(ms, 0.99),
                  percentile(ms, 1.0));
    return text;
}

void row(Link link, const char* supply, const tk_test::Responsiveness& r) {
    std::printf("| %s | %s | %s | %s | %zu |\n", link == Link::Lan ? "LAN" : "serial", supply,
                summary(r.inputMs).c_str(), summary(r.repaintMs).c_str(), r.inputMs.size());
    std::fflush(stdout);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The serial device is a link the next simulator's pseudo-terminal takes
// over, as a udev name follows a replugged adapter.
class SerialDevice {
public:
    SerialDevice()
        : dir_(std::filesystem::temp_directory_path() / ("dvz-outage-" + std::to_string(::getpid()))),
          path_(dir_ / "ttyQRV") {
        std::filesystem::create_directories(dir_);
    }
    ~SerialDevice() { std::filesystem::remove_all(dir_); }
    void pointAt(const simtest::Sim& sim) {
        const auto fresh = dir_ / "ttyQRV.new";
        std::filesystem::remove(fresh);
        std::filesystem::create_symlink(sim.ptyPath(), fresh);
        std::filesystem::rename(fresh, path_);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path dir_, path_;
};

struct Figures {
    double silenceToWaitShown = -1, disconnectToLost = -1, killToLost = -1, returnToReadings = -1;
    std::string waitText;
};

AppHarness openLive(Link link, simtest::Sim& sim, SerialDevice& device) {
    if (link == Link::Serial) device.pointAt(sim);
    AppHarness app = link == Link::Lan ? AppHarness::lan(sim) : AppHarness::serial(device.path());
    if (!app.running()) throw std::runtime_error("the main panel did not come up against qrv-sim");
    app.setTimeout(link == Link::Lan ? 8000 : 7000);
    return app;
}

Figures measure(Link link, int silentMs) {
    Figures figures;
    SerialDevice device;

    // Normal, then silent, then Disconnect during the silence.
    {
        auto sim = apptest::startSim(link);
        AppHarness app = openLive(link, *sim, device);
        const int panel = app.panel();
        tk_test::leaveScriptedMode();
        row(link, "normal", tk_test::runWindowFor(panel, kNormalMs, kProbeEveryMs));
        sim->fault("SILENT");
        figures.silenceToWaitShown =
            tk_test::runWindowUntil([panel] { return !apptest::controlText(panel, MAIN_WAIT).empty(); }, kWaitLimitMs);
        row(link, "silent", tk_test::runWindowFor(panel, silentMs, kProbeEveryMs));
        figures.waitText = apptest::controlText(panel, MAIN_WAIT);
        tk_test::commitNoWait(panel, MAIN_DISCONNECT);
        figures.disconnectToLost = tk_test::runWindowUntil(
            [panel] { return startsWith(apptest::controlText(panel, MAIN_LINK_STATE), "Lost"); }, kWaitLimitMs);
    }

    // Killed, then the supply back and Reconnect.
    auto sim = apptest::startSim(link);
    const int port = sim->port();
    AppHarness app = openLive(link, *sim, device);
    const int panel = app.panel();
    tk_test::leaveScriptedMode();
    tk_test::runWindowFor(panel, 500, kProbeEveryMs);
    sim->kill();
    figures.killToLost = tk_test::runWindowUntil(
        [panel] { return startsWith(apptest::controlText(panel, MAIN_LINK_STATE), "Lost"); }, kWaitLimitMs);
    row(link, "killed", tk_test::runWindowFor(panel, kKilledMs, kProbeEveryMs));

    simtest::SimOptions options;
    options.pty = link == Link::Serial;
    if (link == Link::Lan) options.extraArgs = {"--port", std::to_string(port)};
    sim = std::make_unique<simtest::Sim>(options);
    if (link == Link::Serial) device.pointAt(*sim);
    ResetTextBox(panel, MAIN_MEAS_VOLT, "");
    tk_test::commitNoWait(panel, MAIN_RECONNECT);
    figures.returnToReadings =
        tk_test::runWindowUntil([panel] { return !apptest::controlText(panel, MAIN_MEAS_VOLT).empty(); }, kWaitLimitMs);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int silentSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    try {
        std::printf(
            "| link | supply | input: median / p99 / worst (ms) | repaint: median / p99 / worst (ms) | probes |\n");
        std::printf("|---|---|---|---|---|\n");
        std::vector<std::pair<Link, Figures>> all;
        for (Link link : {Link::Lan, Link::Serial}) all.emplace_back(link, measure(link, silentSeconds * 1000));
        std::printf(
            "\n| link | silence to the waiting indicator | Disconnect during a silence to lost | killed to lost | "
            "supply back to readings after Reconnect |\n");
        std::printf("|---|---|---|---|---|\n");
        for (const auto& [link, f] : all)
            std::printf("| %s | %.0f ms | %.1f ms | %.1f ms | %.1f ms |\n", link == Link::Lan ? "LAN" : "serial",
                        f.silenceToWaitShown, f.disconnectToLost, f.killToLost, f.returnToReadings);
        for (const auto& [link, f] : all)
            std::printf("\n%s, at the end of the silence: \"%s\"", link == Link::Lan ? "LAN" : "serial",
                        f.waitText.c_str());
        std::printf("\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dvz-outage: %s\n", e.what());
        return 1;
    }
    return 0;
}
