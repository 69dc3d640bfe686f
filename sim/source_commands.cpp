/*
 * Fills a command table with the SCPI headers that program, trigger and read back a supply, each
 * bound to lambdas that forward to its methods. Setters hand back the supply's own result, 0 or an
 * error code, so the range checks live there and not here. Lambdas that need the time take it from
 * the instrument when the command runs, not at registration. They hold the instrument and the
 * supply by reference, so both must outlive the table's use.
 */
#include "command_groups.h"

#include "handlers.h"
#include "instrument.h"
#include "ratings.h"

namespace qrvsim {

void registerSource(CommandTable& t, Instrument& in) {
    // Capturing this reference by reference binds the lambdas to the supply itself, not to a local
    // of this function, so they stay valid after it returns.
    Supply& s = in.supply();
    t.add("[SOURce]:VOLTage:[LEVel]", realSetting([&in, &s](double v) { return s.setVolts(v, in.now()); }),
          realQuery([&in, &s] { return s.volts(in.now()); }));
    t.add("[SOURce]:CURRent:[LEVel]", realSetting([&in, &s](double v) { return s.setAmps(v, in.now()); }),
          realQuery([&in, &s] { return s.amps(in.now()); }));
    t.add("[SOURce]:VOLTage:PROTection:[LEVel]", realSetting([&s](double v) { return s.setOvp(v); }),
          realQuery([&s] { return s.ovp(); }));
    t.add("[SOURce]:VOLTage:LIMit", realSetting([&s](double v) { return s.setVoltLimit(v); }),
          realQuery([&s] { return s.voltLimit(); }));
    t.add("[SOURce]:CURRent:LIMit", realSetting([&s](double v) { return s.setAmpLimit(v); }),
          realQuery([&s] { return s.ampLimit(); }));
    t.add(
        "OUTPut:[STATe]",
        [&in, &s](Call& c) {
            Arguments args(c.params);
            if (int e = args.expectCount(1)) return e;
            bool on = false;
            if (int e = args.boolean(0, on)) return e;
            s.setOutput(on, in.now());
            return 0;
        },
        intQuery([&s] { return long{s.output()}; }));
    // The supply takes 0 to 2: 0 never folds, 1 trips on constant voltage and 2 on constant
    // current.
    t.add("OUTPut:PROTection:FOLDback", intSetting([&s](long v) { return s.setFoldback(static_cast<int>(v)); }));
    t.add("OUTPut:PROTection:DELay", realSetting([&s](double v) { return s.setProtectionDelay(v); }),
          realQuery([&s] { return s.protectionDelay(); }));
    t.add("MEASure:VOLTage:AVERage", intSetting([&s](long v) { return s.setVoltAverages(static_cast<int>(v)); }),
          intQuery([&s] { return long{s.voltAverages()}; }));
    t.add("MEASure:CURRent:AVERage", intSetting([&s](long v) { return s.setAmpAverages(static_cast<int>(v)); }),
          intQuery([&s] { return long{s.ampAverages()}; }));
    // Reads the operating point, which also takes in the output state and the load, so it can
    // differ from the programmed level.
    t.add("MEASure:VOLTage:[DC]", {}, realQuery([&in, &s] { return s.point(in.now()).volts; }));
    t.add("MEASure:CURRent:[DC]", {}, realQuery([&in, &s] { return s.point(in.now()).amps; }));
    t.add("CALibrate#:MODel:VOLTage", {}, intQuery([] { return static_cast<long>(rating::kVolts); }));
    t.add("CALibrate#:MODel:CURRent", {}, intQuery([] { return static_cast<long>(rating::kAmps); }));
}

void registerTriggers(CommandTable& t, Instrument& in) {
    Supply& s = in.supply();
    t.add("[SOURce]:VOLTage:TRIGgered", realSetting([&s](double v) { return s.presetVolts(v); }));
    t.add("[SOURce]:CURRent:TRIGgered", realSetting([&s](double v) { return s.presetAmps(v); }));
    // The number is a bit mask over the two presets: 1 fires volts, 2 amps and 3 both.
    t.add("TRIGger:TYPE", intSetting([&in, &s](long v) { return s.trigger(static_cast<int>(v), in.now()); }));
    t.add("[SOURce]:VOLTage:RAMP",
          rampSetting([&in, &s](double v, double secs) { return s.rampVolts(v, secs, in.now()); }));
    t.add("[SOURce]:CURRent:RAMP",
          rampSetting([&in, &s](double a, double secs) { return s.rampAmps(a, secs, in.now()); }));
    t.add("[SOURce]:VOLTage:RAMP:TRIGgered",
          rampSetting([&s](double v, double secs) { return s.presetVoltRamp(v, secs); }));
    t.add("[SOURce]:CURRent:RAMP:TRIGgered",
          rampSetting([&s](double a, double secs) { return s.presetAmpRamp(a, secs); }));
    t.add("TRIGger:RAMP", noArgs([&in, &s] { return s.triggerRamps(in.now()); }));
    t.add("TRIGger:ABORt", noArgs([&in, &s] {
              s.abort(in.now());
              // abort() returns nothing, so the lambda supplies the 0 that reports success.
              return 0;
          }));
}

void registerStatus(CommandTable& t, Instrument& in) {
    Supply& s = in.supply();
    t.add("STATus:PROTection:[EVENt]", {}, [&s](Call& c) {
        c.reply = std::to_string(s.protectionEvents());
        // Reading clears the register, so the reply has to be built first.
        s.clearProtectionEvents();
        return 0;
    });
    t.add("STATus:PROTection:ENABle", intSetting([&in](long v) { return checkedByte(v, in.protectionEnable); }),
          intQuery([&in] { return long{in.protectionEnable}; }));
    // Worked out afresh from the operating point; unlike the event register, reading it clears
    // nothing.
    t.add("STATus:PROTection:CONDition", {}, intQuery([&in, &s] { return long{s.condition(in.now())}; }));
}

}  // namespace qrvsim
