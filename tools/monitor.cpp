#include "monitor.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "exit_codes.h"
#include "number_text.h"

namespace korvel_tool {

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    std::string time;
    double volts = 0;
    double amps = 0;
    const char* mode = "CV";
};

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// The label of a row: UTC, milliseconds. Only a label: waiting is measured
// on the monotonic clock.
std::string utcNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, now.tv_nsec / 1000000);
    return text;
}

Sample takeSample(SupplySession& supply) {
    Sample s;
    ViInt16 mode = 0;
    supply.check(KORVEL_MeasureDCVolt(supply.vi(), &s.volts), "reading the voltage");
    supply.check(KORVEL_MeasureDCCurr(supply.vi(), &s.amps), "reading the current");
    supply.check(KORVEL_ModeQuery(supply.vi(), &mode), "reading the mode");
    s.mode = mode == 1 ? "CC" : "CV";
    s.time = utcNow();
    return s;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Waits until `deadline` or a stop signal; true when a signal came.
bool stopRequestedBy(Clock::time_point deadline) {
    const sigset_t set = stopSignals();
    for (;;) {
        const auto left = deadline - Clock::now();
        const auto ns = left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() : 0;
        timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        const int got = sigtimedwait(&set, nullptr, &wait);
        if (got > 0) return true;
        if (errno == EAGAIN) return false;
        // EINTR: another signal; wait on for what is left.
    }
}

}  // namespace

void blockStopSignals() {
    const sigset_t set = stopSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void runMonitor(SupplySession& supply, const MonitorOptions& options) {
    if (!(options.intervalSeconds > 0) || !std::isfinite(options.intervalSeconds))
        throw Failure(kUsage, "monitor: the interval must be a positive number of seconds");
    const bool live = isatty(STDOUT_FILENO) && options.csvPath != "-";
    File csv;
    std::FILE* csvOut = nullptr;
    if (options.csvPath == "-") {
        csvOut = stdout;
    } else if (!options.csvPath.empty()) {
        csv.reset(std::fopen(options.csvPath.c_str(), "w"));
        if (!csv) throw Failure(kOtherFailure, "monitor: cannot write " + options.csvPath);
        csvOut = csv.get();
    }
    if (csvOut) {
        std::fputs("time,voltage,current,mode\n", csvOut);
        std::fflush(csvOut);
    }

    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.intervalSeconds));
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    for (long taken = 0;;) {
        const Sample s = takeSample(supply);
        ++taken;
        const std::string v = formatReal(s.volts), i = formatReal(s.amps);
        if (csvOut) {
            std::fprintf(csvOut, "%s,%s,%s,%s\n", s.time.c_str(), v.c_str(), i.c_str(), s.mode);
            if (std::fflush(csvOut) != 0) throw Failure(kOtherFailure, "monitor: cannot write " + options.csvPath);
        }
        if (live) {
            std::printf("\r\x1b[K%s V  %s A  %s  (%ld)", v.c_str(), i.c_str(), s.mode, taken);
            std::fflush(stdout);
        } else if (csvOut != stdout) {
            std::printf("%s %s %s %s\n", s.time.c_str(), v.c_str(), i.c_str(), s.mode);
            std::fflush(stdout);
        }
        if (options.count > 0 && taken >= options.count) break;
        // Readings keep to the interval's grid; a slot missed while the
        // supply was slow is skipped, not made up in a burst.
        next += interval;
        const Clock::time_point now = Clock::now();
        if (next < now) next += ((now - next) / interval + 1) * interval;
        if (stopRequestedBy(next)) break;
    }
    if (live) std::printf("\n");
}

}  // namespace korvel_tool
