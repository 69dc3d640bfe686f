/*
 * Runs program messages against the simulated supply and reports its state. execute() splits a
 * message, finds the handler for each command and joins the query replies. Failures go through
 * queueError(), which feeds both the error queue and esr, and statusByte() condenses those with
 * the protection events. Time comes from the shared clock: execute() and describe() call update()
 * before they read state, while statusByte() leaves that to its caller.
 */
#include "instrument.h"

#include <cstdio>

#include "numbers.h"
#include "scpi_syntax.h"
#include "state_file.h"
#include "text_escape.h"

namespace qrvsim {

// supply_ reads stored_, which works only because the class declares stored_ first: members are
// initialised in declaration order. Registered handlers keep a reference to this object, so it
// must stay at its address while the table is in use.
Instrument::Instrument(Config config, SimClock& clock)
    : clock_(clock),
      statePath_(std::move(config.statePath)),
      calCode_(std::move(config.calCode)),
      serialNumber_(std::move(config.serialNumber)),
      stored_(std::move(config.stored)),
      supply_({stored_.powerOnVolts, stored_.powerOnAmps, stored_.powerOnOvp}, config.loadOhms) {
    staged = {stored_.powerOnVolts, stored_.powerOnAmps, stored_.powerOnOvp, false};
    registerCommands(commands_, *this);
}

// The hundreds digit picks the esr bit: -222 gives 222 / 100 = 2, an execution error. A code
// outside -100 to -499 is queued but sets no bit. Before :: only namespaces and types are looked
// up, so the namespace esr does not clash with the member.
void Instrument::queueError(int code) {
    errors_.push(code);
    int cls = -code / 100;
    if (cls == 1)
        esr |= esr::kCommandError;
    else if (cls == 2)
        esr |= esr::kExecutionError;
    else if (cls == 3)
        esr |= esr::kDeviceError;
    else if (cls == 4)
        esr |= esr::kQueryError;
}

// Both triggers fire with the same time, even if the first reports an error. The first error wins,
// and 0 comes back only when both gave 0.
int Instrument::groupTrigger() {
    const double t = now();
    int values = supply_.trigger(3, t);
    int ramps = supply_.triggerRamps(t);
    return values ? values : ramps;
}

uint8_t Instrument::statusByte() const {
    uint8_t stb = 0;
    if (supply_.protectionEvents() & protectionEnable) stb |= 0x02;
    if (!errors_.empty()) stb |= 0x04;
    if (esr & ese) stb |= 0x20;
    // This bit comes last because it is worked out from the bits above. With just an error queued
    // and sre at 0x04, stb goes from 0x04 to 0x44.
    if (stb & sre) stb |= 0x40;
    return stb;
}

// A failed write is only printed: the changed settings stay in memory and the caller is not told.
void Instrument::persist() {
    if (statePath_.empty()) return;
    std::string error;
    if (!saveStoredSettings(statePath_, stored_, &error)) {
        std::fprintf(stderr, "qrv-sim: %s\n", error.c_str());
    }
}

std::optional<std::string> Instrument::execute(std::string_view message) {
    update();
    HeaderPath path;
    std::optional<std::string> reply;
    for (std::string_view text : splitCommands(message)) {
        if (trimBlanks(text).empty()) continue;
        ParsedCommand command;
        if (!path.parse(text, command)) {
            queueError(err::kSyntaxError);
            break;  // after a command error the rest of the message is not trusted
        }
        const CommandTable::Entry* entry = commands_.find(command);
        // A known header still counts as undefined when its entry lacks the form asked for, such
        // as setting a query-only command.
        const Handler* handler = nullptr;
        if (entry) handler = command.query ? &entry->query : &entry->set;
        if (!handler || !*handler) {
            queueError(err::kUndefinedHeader);
            break;
        }
        Call call{command.params, {}};
        // No query of this supply takes parameters.
        int error = command.query && !trimBlanks(command.params).empty() ? err::kDataTypeError : (*handler)(call);
        // Brings ramps and protection up to date with the command just run, before the next
        // command or the profile entry reads them.
        update();
        if (error) {
            queueError(error);
            // Division truncates toward zero, so -100 to -199 give -1 and end the message, while
            // other errors skip only this command. Replies gathered earlier are still returned.
            if (error / 100 == -1) break;
            continue;
        }
        if (!command.query) {
            const double t = now();
            profile_.note({t, supply_.volts(t), supply_.amps(t), supply_.output()});
        }
        if (command.query) {
            // Answers 5 and 1 come back as "5;1". A failed query adds neither text nor separator.
            if (reply)
                *reply += ';';
            else
                reply.emplace();
            *reply += call.reply;
        }
    }
    return reply;
}

std::string Instrument::describe() {
    update();
    // One time serves the readings below, so that they belong to the same instant.
    double t = now();
    const Supply& s = supply_;
    OperatingPoint p = s.point(t);
    const char* mode = p.regulation == Regulation::ConstantVoltage   ? "CV"
                       : p.regulation == Regulation::ConstantCurrent ? "CC"
                                                                     : "OFF";
    auto real = [](double v) { return formatShortest(v); };
    auto opt = [&](const std::optional<double>& v) { return v ? real(*v) : std::string("none"); };
    auto preset = [&](const std::optional<RampPreset>& r) {
        return r ? real(r->target) + "/" + real(r->seconds) : std::string("none");
    };
    // Texts may hold blanks; escape them so the line stays key=value pairs.
    auto text = [](const std::string& v) {
        // Blank and = are replaced after escapeBytes() has run, so the backslashes added here are
        // not escaped again.
        std::string out;
        for (char c : escapeBytes(v)) {
            if (c == ' ')
                out += "\\x20";
            else if (c == '=')
                out += "\\x3D";
            else
                out += c;
        }
        return out;
    };
    std::string out;
    auto put = [&](const char* key, const std::string& value) {
        if (!out.empty()) out += ' ';
        out += key;
        out += '=';
        out += value;
    };
    put("volts", real(s.volts(t)));
    put("amps", real(s.amps(t)));
    put("ovp", real(s.ovp()));
    put("volt_limit", real(s.voltLimit()));
    put("amp_limit", real(s.ampLimit()));
    put("output", s.output() ? "1" : "0");
    put("mode", mode);
    put("meas_volts", real(p.volts));
    put("meas_amps", real(p.amps));
    put("load", real(s.load()));
    put("foldback", std::to_string(s.foldback()));
    put("prot_delay", real(s.protectionDelay()));
    put("volt_avg", std::to_string(s.voltAverages()));
    put("amp_avg", std::to_string(s.ampAverages()));
    put("trig_volts", opt(s.presetVoltsValue()));
    put("trig_amps", opt(s.presetAmpsValue()));
    put("volt_ramp_preset", preset(s.voltRampPreset()));
    put("amp_ramp_preset", preset(s.ampRampPreset()));
    put("volt_ramping", s.voltRamping() ? "1" : "0");
    put("amp_ramping", s.ampRamping() ? "1" : "0");
    put("prot_event", std::to_string(s.protectionEvents()));
    put("prot_enable", std::to_string(protectionEnable));
    put("prot_cond", std::to_string(s.condition(t)));
    // to_string() promotes uint8_t to int, so 0x80 prints as 128 and not as a character.
    put("esr", std::to_string(esr));
    put("ese", std::to_string(ese));
    put("sre", std::to_string(sre));
    put("stb", std::to_string(statusByte()));
    put("errors", std::to_string(errors_.size()));
    put("cal_unlocked", staged.unlocked ? "1" : "0");
    put("cal_staged", real(staged.volts) + "/" + real(staged.amps) + "/" + real(staged.ovp));
    put("power_on", real(stored_.powerOnVolts) + "/" + real(stored_.powerOnAmps) + "/" + real(stored_.powerOnOvp));
    put("last_cal", text(stored_.lastCalDate));
    put("next_cal", text(stored_.nextCalDate));
    put("ip", text(stored_.ip));
    put("mask", text(stored_.mask));
    put("gateway", text(stored_.gateway));
    put("dns", text(stored_.dns));
    put("host", text(stored_.host));
    put("description", text(stored_.description));
    put("port", std::to_string(stored_.port));
    put("auto_ip", std::to_string(stored_.autoIp));
    put("dhcp_mode", std::to_string(stored_.dhcpMode));
    put("lan_led", stored_.lanLedBlink ? "1" : "0");
    put("slave_baud", real(stored_.slaveBaud));
    put("terminator", std::to_string(stored_.terminator));
    put("clock_advanced", real(clock_.advanced()));
    put("profile_points", std::to_string(profile_.size()));
    return out;
}

}  // namespace qrvsim
