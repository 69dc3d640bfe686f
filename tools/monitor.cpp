#include "monitor.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "exit_codes.h"
#include "interrupt_watch.h"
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

// A row that cannot be written ends the run: readings nobody receives are
// lost, and a script must not take that for success.
void flushRows(std::FILE* out, const std::string& name) {
    const bool failed = std::fflush(out) != 0 || std::ferror(out) != 0;
    if (!failed) return;
    const int error = errno;
    throw Failure(kOtherFailure, "monitor: cannot write " + name + ": " + std::strerror(error));
}

}  // namespace

void checkMonitorOptions(const MonitorOptions& options) {
    if (!(options.intervalSeconds > 0) || !(options.intervalSeconds <= kMaxIntervalSeconds))
        throw Failure(kUsage,
                      "monitor: the interval must be a number of seconds above 0 and at most 31536000 (a year)");
}

void runMonitor(SupplySession& supply, const MonitorOptions& options) {
    checkMonitorOptions(options);
    const bool live = isatty(STDOUT_FILENO) && options.csvPath != "-";
    const std::string csvName = options.csvPath == "-" ? "standard output" : options.csvPath;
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
        flushRows(csvOut, csvName);
    }

    // An interval shorter than the clock's tick is one tick: the readings
    // then come as fast as the supply answers.
    const auto interval = std::max(
        Clock::duration(1), std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(options.intervalSeconds)));
    InterruptWatch watch(supply.vi());
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    for (long taken = 0;;) {
        Sample s;
        try {
            s = takeSample(supply);
        } catch (const Failure&) {
            // Ctrl-C ended the exchange: stop as a shell expects of a program
            // it interrupted, saying nothing more.
            if (const int signo = watch.signal()) {
                if (live) std::printf("\n");
                throw Failure(static_cast<ExitCode>(kSignalBase + signo), "");
            }
            throw;
        }
        ++taken;
        const std::string v = formatReal(s.volts), i = formatReal(s.amps);
        if (csvOut) {
            std::fprintf(csvOut, "%s,%s,%s,%s\n", s.time.c_str(), v.c_str(), i.c_str(), s.mode);
            flushRows(csvOut, csvName);
        }
        if (live) {
            std::printf("\r\x1b[K%s V  %s A  %s  (%ld)", v.c_str(), i.c_str(), s.mode, taken);
            flushRows(stdout, "standard output");
        } else if (csvOut != stdout) {
            std::printf("%s %s %s %s\n", s.time.c_str(), v.c_str(), i.c_str(), s.mode);
            flushRows(stdout, "standard output");
        }
        if (options.count > 0 && taken >= options.count) break;
        // Readings keep to the interval's grid; a slot missed while the
        // supply was slow is skipped, not made up in a burst.
        next += interval;
        const Clock::time_point now = Clock::now();
        if (next < now) next += ((now - next) / interval + 1) * interval;
        if (watch.stoppedBy(next)) break;
    }
    if (live) std::printf("\n");
}

}  // namespace korvel_tool
