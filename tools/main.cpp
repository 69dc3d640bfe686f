// korvel: the supply from a shell, a script or a cron job, through libkorvel.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "find_resources.h"
#include "interrupt_watch.h"
#include "monitor.h"
#include "project_version.h"
#include "quantities.h"
#include "raw_exchange.h"
#include "run_command.h"
#include "status_screen.h"
#include "supply_session.h"

using namespace korvel_tool;

namespace {

// One record shared by the subcommands: parsing fills it and the chosen action reads it
// afterwards. Exactly one subcommand runs per call, so set and get can share name, and a field
// whose option is absent keeps the default given here.
struct Options {
    std::string resource;
    double timeoutSeconds = 0;  // 0: the driver's own for the link
    bool json = false;
    std::string name;
    std::vector<std::string> values;
    std::string rampTarget;
    // Kept as text until runRamp converts them: one entry is the target, two are start and target.
    std::vector<std::string> rampLevels;
    std::string rampTime;  // the model's grammar reads it, as the levels
    bool rampTriggered = false;
    std::string triggerKind = "both";
    MonitorOptions monitor;
    std::string rawLine;
    RunOptions run;
};

// The longest reply timeout the I/O layer keeps as a count of milliseconds
// (one more is its "wait for ever"): about 49 days.
constexpr double kMaxTimeoutSeconds = 4294967;

// A timeout the session could not keep must be refused, not silently
// replaced by the driver's own.
void checkTimeout(const CLI::Option& option, double seconds) {
    // Without the option, seconds holds the default 0, which would fail the range test below.
    if (option.count() == 0) return;
    // Written as negated comparisons so that NaN is refused as well. 4294967 seconds is 4294967000
    // ms, which fits 32 bits (at most 4294967295); 4294968 seconds would not.
    if (!(seconds > 0) || !(seconds <= kMaxTimeoutSeconds))
        throw Failure(kUsage, "--timeout: '" + option.results().back() +
                                  "' is not a number of seconds above 0 and at most 4294967");
}

// Opens the session for one command; the returned pointer owns it, so it is destroyed when the
// command returns or throws.
std::unique_ptr<SupplySession> open(const Options& o) {
    if (o.resource.empty())
        throw Failure(kUsage,
                      "no resource: give -r/--resource or set KORVEL_RESOURCE "
                      "(for example TCPIP0::127.0.0.1::5025::SOCKET)");
    std::optional<double> timeout;
    // Zero means no --timeout was given and leaves the optional empty.
    if (o.timeoutSeconds > 0) timeout = o.timeoutSeconds;
    return std::make_unique<SupplySession>(o.resource, timeout);
}

void print(const Value& value, bool json) {
    if (json)
        std::printf("%s\n", jsonText(value.json).c_str());
    else
        std::printf("%s\n", value.text.c_str());
}

void runSet(const Options& o) {
    // Comes before the open: if this throws, no session exists yet and nothing has been sent.
    const KORVEL_Quantity& setting = checkedSetting(o.name, o.values);
    auto supply = open(o);
    applySetting(*supply, setting, o.values);
}

void runGet(const Options& o) {
    const KORVEL_Quantity& reading = readingNamed(o.name);
    auto supply = open(o);
    print(read(*supply, reading), o.json);
}

void runRamp(const Options& o) {
    const bool volt = o.rampTarget == "volt";
    if (!volt && o.rampTarget != "curr") throw Failure(kUsage, "ramp: 'volt' or 'curr', not '" + o.rampTarget + "'");
    if (o.rampLevels.empty() || o.rampLevels.size() > 2)
        throw Failure(kUsage, "ramp: give the target level, or the start and the target level");
    std::vector<double> levels;
    for (const std::string& level : o.rampLevels) levels.push_back(realArgument(level, "ramp level"));
    const double seconds = realArgument(o.rampTime, "ramp time");
    // The negated test also refuses NaN; zero is accepted.
    if (!(seconds >= 0)) throw Failure(kUsage, "ramp: --time must be zero or more seconds");
    auto supply = open(o);
    const ViSession vi = supply->vi();
    // Spans the optional start level, the error check and the ramp itself; declared after supply,
    // it is destroyed before the session.
    LockedSteps steps(*supply);
    if (levels.size() == 2) {
        // The ramp runs from the present level; setting the start first is
        // what makes "from" hold.
        supply->check(volt ? KORVEL_GenerateDCVolt(vi, levels[0]) : KORVEL_GenerateDCCurr(vi, levels[0]), "sending");
        // If this throws, the ramp is not sent, so it cannot start from a level the supply
        // rejected.
        supply->requireNoErrors();
    }
    // Levels 5 12 set 5 first and ramp to 12; a lone 12 ramps to 12 from the present level.
    const double target = levels.back();
    using Ramp = ViStatus (*)(ViSession, ViReal64, ViReal64);
    // The Config functions are taken with --triggered, the Generate ones without; each pair has a
    // voltage and a current form with the same signature, so the one call below serves all four.
    const Ramp start = o.rampTriggered ? (volt ? KORVEL_ConfigDCVRamp : KORVEL_ConfigDCCRamp)
                                       : (volt ? KORVEL_GenerateDCVRamp : KORVEL_GenerateDCCRamp);
    supply->check(start(vi, target, seconds), "sending");
    supply->requireNoErrors();
}

// The trigger and the abort are the model's actions of those names.
void runAction(const Options& o, const char* name, const std::vector<std::string>& values) {
    const KORVEL_Quantity& action = checkedSetting(name, values);
    auto supply = open(o);
    applySetting(*supply, action, values);
}

// Sends one line and sorts the outcome: a reply is printed, a line without a reply is followed by
// an error queue check, and a query that ended in a link failure is explained from the queue when
// that has entries.
void runRaw(const Options& o) {
    checkRawLine(o.rawLine);
    auto supply = open(o);
    LockedSteps steps(*supply);
    std::optional<std::string> reply;
    try {
        reply = rawExchange(*supply, o.rawLine);
    } catch (const Failure& failure) {
        // A query the supply did not understand gets no reply, only an entry
        // in its error queue: that entry says more than the timeout.
        if (failure.code() != kLinkFailure || !isQuery(o.rawLine)) throw;
        std::vector<ErrorEntry> entries;
        try {
            entries = supply->drainErrors();
        } catch (const Failure&) {
            // Throws the first failure by name; a bare throw here would report the failed queue
            // read instead and hide the original one.
            throw failure;
        }
        // The inner handler is finished by now, so this rethrows the original link failure: an
        // empty queue explains nothing.
        if (entries.empty()) throw;
        std::string message = "no reply to " + o.rawLine + "; the supply reports:";
        for (const ErrorEntry& e : entries) message += "\n  " + std::to_string(e.code) + ", " + e.text;
        // Turns exit status 4 into 3, since the link evidently works: the supply answered the
        // queue read.
        throw Failure(kInstrumentError, message);
    }
    if (reply)
        std::printf("%s\n", reply->c_str());
    else
        supply->requireNoErrors();
}

void runMonitorCommand(const Options& o) {
    // Done before the open so that any thread the session may start inherits the blocked mask; a
    // signal that arrives before a watch exists stays pending.
    blockStopSignals();
    checkMonitorOptions(o.monitor);
    auto supply = open(o);
    runMonitor(*supply, o.monitor);
}

void runProfileCommand(Options& o) {
    blockStopSignals();
    // --json is a global flag, copied here because prepareRun receives only the run options.
    o.run.json = o.json;
    // The whole preparation comes before the open, so a failure in it leaves the supply untouched.
    const std::shared_ptr<PreparedRun> prepared = prepareRun(o.run);
    auto supply = open(o);
    runProfile(*supply, *prepared);
}

// A setting takes precedence: when it is given, its values are printed and which is ignored.
void printNames(const std::string& which, const std::string& setting) {
    std::fputs((setting.empty() ? namesOf(which) : valuesOf(setting)).c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // A failed open is told once, in the tool's own words ("cannot open ...").
    KORVEL_SetOpenFailureHandler(KORVEL_QuietOpenFailure, nullptr);
    Options o;
    CLI::App app{"korvel: set, read and log a QRV power supply through libkorvel."};
    app.footer(
        "Exit status: 0 success, 2 usage error or refused argument (nothing of it sent), 3 the supply reported an\n"
        "error (its error queue is shown), 4 link failure (not found, timeout, connection lost), 1 anything else;\n"
        "130 (143) monitor ended by Ctrl-C (SIGTERM) while waiting for a reply, or run stopped by it.");
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("korvel ") + DOVIRAZ_VERSION);
    app.add_option("-r,--resource", o.resource,
                   "TCPIP0::host::port::SOCKET, TCPIP0::host::inst0::INSTR (VXI-11), ASRLn::INSTR, "
                   "ASRL/dev/ttyUSB0::INSTR or GPIB0::n::INSTR")
        ->envname("KORVEL_RESOURCE");
    CLI::Option* timeout = app.add_option("--timeout", o.timeoutSeconds,
                                          "seconds to wait for each reply (default: the driver's, 8 on LAN)")
                               ->check(CLI::PositiveNumber);
    app.add_flag("--json", o.json, "print status and readings as JSON");

    std::function<void()> action;
    // Registers a subcommand whose callback only records its action. The callbacks fire inside
    // app.parse, so deferring the work keeps its exceptions out of the parse error handling and
    // lets checkTimeout run first. The fallthrough lets global options follow the subcommand, as
    // in `korvel idn --json`.
    auto sub = [&](const char* name, const char* help, std::function<void()> run) {
        CLI::App* s = app.add_subcommand(name, help);
        s->fallthrough();
        s->callback([&action, run] { action = run; });
        return s;
    };

    sub("idn", "print the supply's identification", [&] {
        o.name = "idn";
        runGet(o);
    });
    sub("status", "identity, settings, output, mode, readings, status byte and error queue on one screen", [&] {
        auto supply = open(o);
        std::fputs(statusScreen(*supply, o.json).c_str(), stdout);
    });

    CLI::App* set = sub("set", "change a setting, then read the error queue", [&] { runSet(o); });
    set->add_option("setting", o.name, "what to set (list below)")->required();
    set->add_option("values", o.values, "its value or values");
    set->footer(settingsHelp());

    CLI::App* get = sub("get", "print a setting or reading", [&] { runGet(o); });
    get->add_option("reading", o.name, "what to read (list below)")->required();
    get->footer(readingsHelp());

    CLI::App* ramp =
        sub("ramp", "ramp the voltage or current: ramp volt [FROM] TO --time SECONDS", [&] { runRamp(o); });
    ramp->add_option("quantity", o.rampTarget, "volt or curr")->required();
    ramp->add_option("levels", o.rampLevels, "[FROM] TO: with FROM the level is set there first")->required();
    ramp->add_option("-t,--time", o.rampTime, "duration of the ramp in seconds")->required();
    ramp->add_flag("--triggered", o.rampTriggered, "preset the ramp; it starts at `korvel trigger ramp`");

    // The braced list is built when the action runs, after parsing, so triggerKind holds the typed
    // kind or its default, both.
    CLI::App* trigger = sub("trigger", "fire a software trigger: volt, curr, both (default) or ramp",
                            [&] { runAction(o, "trigger", {o.triggerKind}); });
    trigger->add_option("kind", o.triggerKind, "volt, curr, both or ramp");

    sub("abort", "abort pending triggers", [&] { runAction(o, "abort", {}); });

    CLI::App* monitor = sub("monitor",
                            "measured volts, amps and CV/CC per interval until --count or Ctrl-C: a live line on "
                            "a terminal, rows (UTC time, volts, amps, mode) otherwise",
                            [&] { runMonitorCommand(o); });
    monitor->add_option("-i,--interval", o.monitor.intervalSeconds, "seconds between readings")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    monitor->add_option("-n,--count", o.monitor.count, "stop after this many readings")->check(CLI::PositiveNumber);
    monitor->add_option("--csv", o.monitor.csvPath, "also write the readings to this CSV file ('-': standard output)");

    CLI::App* raw = sub("raw", "send one SCPI line; a query's reply is printed", [&] { runRaw(o); });
    raw->add_option("line", o.rawLine, "one line, e.g. \"MEAS:VOLT?\"; ';' and control characters are refused")
        ->required();

    // sub returns the new subcommand so that its arguments can be added to it; they are stored in
    // o.run.
    addRunArguments(*sub("run", "run a voltage and current profile from a CSV file, each step printed as it starts",
                         [&] { runProfileCommand(o); }),
                    o.run);

    sub("find", "list serial devices and GPIB boards, and what answers *IDN? on them",
        [&] { std::fputs(findResources(o.json).c_str(), stdout); });

    // The recorded action holds these by reference, so they must live in main past the parse.
    std::string namesOf, namesSetting;
    CLI::App* names = sub("names", "", [&] { printNames(namesOf, namesSetting); });
    names->add_option("which", namesOf)->required();
    names->add_option("setting", namesSetting);
    names->group("");  // for the shell completion only

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports --help and --version as a ParseError; exit prints them and returns 0.
        // Its other codes all become 2.
        const int code = app.exit(e);
        return code == 0 ? kSuccess : kUsage;
    }
    try {
        checkTimeout(*timeout, o.timeoutSeconds);
        if (action) action();
        // Output is buffered, so a full disk may show only here: `korvel idn > /dev/full` ends
        // with 1, not 0.
        if (std::fflush(stdout) != 0) throw Failure(kOtherFailure, "cannot write the output");
        return kSuccess;
    } catch (const Failure& failure) {
        // Flushed first so that output already produced comes before the message when both streams
        // go to one place.
        std::fflush(stdout);
        // An interruption says nothing, as any program a shell stops.
        if (*failure.what() != '\0') std::fprintf(stderr, "korvel: %s\n", failure.what());
        return failure.code();
    } catch (const std::exception& error) {
        // Whatever a library throws ends the run with a message, never with
        // an abort.
        std::fflush(stdout);
        std::fprintf(stderr, "korvel: %s\n", error.what());
        return kOtherFailure;
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "korvel: an unexpected failure\n");
        return kOtherFailure;
    }
}
