// The sequence engine's step starts against the floor: a profile of equal
// steps run on qrv-sim, each step's lateness taken where it counts, at the
// supply (the arrival window of the step's line in the simulator's wire log,
// measured from step 0's, against the step's planned offset), beside a bare
// loop on the same machine that sleeps to the same monotonic deadlines and
// measures how late it wakes. Writes a Markdown section to --report (and
// standard output).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvel.h"
#include "sim_fixture.h"

namespace {

struct Options {
    int steps = 200;
    double stepSeconds = 0.05;
    std::string report;
};

// Order statistics in microseconds, filled by figures().
struct Figures {
    double median = 0, p99 = 0, max = 0;
};

// Takes its argument by value because it sorts it, which leaves the caller's vector in step order.
// It needs at least one value; main asks for at least 2 steps.
Figures figures(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        // The rank is cut down to a whole index: with 200 values the median is index 100 and the
        // 99th percentile index 198. The min keeps a q of 1 on the last value.
        return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
    };
    return {at(0.5), at(0.99), values.back()};
}

std::vector<double> floorLateness(int steps, double stepSeconds) {
    std::vector<double> late;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The deadlines are kept as single nanosecond counts, since a timespec splits seconds and
    // nanoseconds and could not be added to or subtracted directly.
    const long long origin = start.tv_sec * 1000000000LL + start.tv_nsec;
    const auto step = static_cast<long long>(stepSeconds * 1e9);
    for (int k = 0; k < steps; ++k) {
        // Counted from the origin, not from the last wake, so one late wake does not push back the
        // next deadline. With 0.05 s steps, step 3 is due at origin + 150,000,000 ns.
        const long long deadline = origin + k * step;
        const timespec until{static_cast<time_t>(deadline / 1000000000LL), static_cast<long>(deadline % 1000000000LL)};
        // A signal can end the sleep early with a non-zero result. The deadline is absolute, so
        // sleeping again does not lengthen the wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {}
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        late.push_back(static_cast<double>(now.tv_sec * 1000000000LL + now.tv_nsec - deadline) / 1000.0);
    }
    return late;
}

// Both vectors are indexed by step and have one entry per step.
struct RunLateness {
    std::vector<double> atSupply;  // µs, wire arrival against step 0's, minus the planned offset
    std::vector<double> inDriver;  // µs, actual against planned, as the run records it
};

RunLateness runLateness(int steps, double stepSeconds) {
    simtest::Sim sim;
    ViSession vi = VI_NULL;
    if (KORVEL_init(sim.tcpResource().c_str(), VI_FALSE, VI_FALSE, &vi) < 0) throw std::runtime_error("no session");
    std::ostringstream text;
    text << "duration,volt\n";
    // The volts alternate 1, 2, 1, 2, so neighbouring steps differ in value.
    for (int k = 0; k < steps; ++k) text << stepSeconds << "," << (k % 2 ? 2 : 1) << "\n";
    const std::string profileText = text.str();
    KORVEL_Profile* profile = nullptr;
    KORVEL_ProfileRefusal refusal{};
    if (KORVEL_ProfileReadText(profileText.data(), static_cast<ViUInt32>(profileText.size()), &profile, &refusal) < 0)
        throw std::runtime_error(refusal.text);
    // Cleared just before the start, so that lines from opening the session are not taken for
    // steps.
    sim.clearLog();
    KORVEL_SequenceRun* run = nullptr;
    if (KORVEL_SequenceStart(vi, profile, 1, VI_TRUE, nullptr, nullptr, &run, &refusal) < 0)
        throw std::runtime_error("the run did not start");
    KORVEL_SequenceOutcome outcome{};
    KORVEL_SequenceWait(run, VI_TMO_INFINITE, &outcome);
    if (outcome.state != KORVEL_SEQUENCE_COMPLETED) throw std::runtime_error("the run did not complete");

    RunLateness out;
    std::vector<long long> arrivals;
    for (const simtest::Sim::Origin& record : sim.originLog())
        if (record.bytes.rfind("SOURCE:VOLTAGE ", 0) == 0) arrivals.push_back(record.untilUs);
    // Arrivals are paired with steps by position alone, so one line too few or too many would
    // shift the steps after it.
    if (static_cast<int>(arrivals.size()) != steps) throw std::runtime_error("not one line per step at the supply");
    for (int k = 0; k < steps; ++k) {
        ViInt64 planned = 0, actual = 0;
        KORVEL_SequenceStepTimes(run, k, &planned, &actual);
        out.atSupply.push_back(static_cast<double>(arrivals[k] - arrivals[0]) - static_cast<double>(planned) / 1000.0);
        out.inDriver.push_back(static_cast<double>(actual - planned) / 1000.0);
    }
    // Freed only now, because the loop above reads the step times out of the run.
    KORVEL_SequenceFree(run);
    KORVEL_ProfileFree(profile);
    KORVEL_close(vi);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Arguments are taken as name and value pairs. An unknown name is passed over with its value,
    // and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--steps") == 0) o.steps = std::max(2, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--step-seconds") == 0) o.stepSeconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--report") == 0) o.report = argv[i + 1];
    }
    try {
        const RunLateness run = runLateness(o.steps, o.stepSeconds);
        const Figures supply = figures(run.atSupply), driver = figures(run.inDriver);
        // Measured after runLateness has returned and its simulator is gone, so the two
        // measurements do not compete for the machine.
        const Figures bare = figures(floorLateness(o.steps, o.stepSeconds));
        const std::vector<double> tail(run.atSupply.end() - 10, run.atSupply.end());
        const std::vector<double> head(run.atSupply.begin() + 1, run.atSupply.begin() + 11);
        char table[2048];
        std::snprintf(table, sizeof table,
                      "## Sequence steps: start lateness (%d steps of %g s, qrv-sim over loopback TCP)\n\n"
                      "| measured | median (µs) | p99 (µs) | max (µs) |\n|---|---|---|---|\n"
                      "| step's line at the supply, against step 0's, minus the planned offset | %.0f | %.0f | %.0f |\n"
                      "| the run's own record (actual start minus planned) | %.0f | %.0f | %.0f |\n"
                      "| bare loop sleeping to the same deadlines (the floor) | %.0f | %.0f | %.0f |\n\n"
                      "No accumulation: the median lateness at the supply of steps 2-11 is %.0f µs, of the last ten "
                      "%.0f µs.\n",
                      o.steps, o.stepSeconds, supply.median, supply.p99, supply.max, driver.median, driver.p99,
                      driver.max, bare.median, bare.p99, bare.max, figures(head).median, figures(tail).median);
        std::fputs(table, stdout);
        if (!o.report.empty()) std::ofstream(o.report) << table;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sequence_lateness: %s\n", e.what());
        return 1;
    }
    return 0;
}
