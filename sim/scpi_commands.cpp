#include <strings.h>

#include <functional>
#include <string>

#include "arguments.h"
#include "instrument.h"
#include "numbers.h"
#include "ratings.h"
#include "scpi_syntax.h"

namespace qrvsim {

namespace {

const char kIdentity[] = "Valdring, QRV100-150, SN123456, 1.01, 1.01";
const char kMac[] = "00:1A:2B:3C:4D:5E";

Handler noArgs(std::function<int()> action) {
  return [action](Call& c) {
    if (!trimBlanks(c.params).empty()) return err::DataTypeError;
    return action();
  };
}

Handler realSetting(std::function<int(double)> apply) {
  return [apply](Call& c) {
    Arguments args(c.params);
    if (int e = args.expectCount(1)) return e;
    double v = 0.0;
    if (int e = args.real(0, v)) return e;
    return apply(v);
  };
}

Handler intSetting(std::function<int(long)> apply) {
  return [apply](Call& c) {
    Arguments args(c.params);
    if (int e = args.expectCount(1)) return e;
    long v = 0;
    if (int e = args.integer(0, v)) return e;
    return apply(v);
  };
}

// Two reals: a level and a time.
Handler rampSetting(std::function<int(double, double)> apply) {
  return [apply](Call& c) {
    Arguments args(c.params);
    if (int e = args.expectCount(2)) return e;
    double target = 0.0, seconds = 0.0;
    if (int e = args.real(0, target)) return e;
    if (int e = args.real(1, seconds)) return e;
    return apply(target, seconds);
  };
}

Handler realQuery(std::function<double()> read) {
  return [read](Call& c) {
    c.reply = formatReal(read());
    return 0;
  };
}

Handler intQuery(std::function<long()> read) {
  return [read](Call& c) {
    c.reply = std::to_string(read());
    return 0;
  };
}

Handler textQuery(std::function<std::string()> read) {
  return [read](Call& c) {
    c.reply = read();
    return 0;
  };
}

int checkedByte(long v, uint8_t& target) {
  if (v < 0 || v > 255) return err::DataOutOfRange;
  target = static_cast<uint8_t>(v);
  return 0;
}

void registerCommon(CommandTable& t, Instrument& in) {
  t.add("*IDN", {}, textQuery([] { return std::string(kIdentity); }));
  t.add("*RST", noArgs([&in] {
    in.supply().reset(in.now());
    return 0;
  }));
  t.add("*CLS", noArgs([&in] {
    in.esr = 0;
    in.supply().clearProtectionEvents();
    in.errors().clear();
    return 0;
  }));
  t.add("*OPC", noArgs([&in] {
    in.esr |= esr::OperationComplete;
    return 0;
  }), intQuery([] { return 1L; }));
  t.add("*ESR", {}, [&in](Call& c) {
    c.reply = std::to_string(in.esr);
    in.esr = 0;
    return 0;
  });
  t.add("*ESE", intSetting([&in](long v) { return checkedByte(v, in.ese); }), intQuery([&in] { return long{in.ese}; }));
  t.add("*SRE", intSetting([&in](long v) { return checkedByte(v, in.sre); }), intQuery([&in] { return long{in.sre}; }));
  t.add("*STB", {}, intQuery([&in] { return long{in.statusByte(in.now())}; }));
  t.add("SYSTem#:ERRor:[NEXT]", {}, textQuery([&in] { return in.errors().pop(); }));
}

void registerSource(CommandTable& t, Instrument& in) {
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
  t.add("OUTPut:[STATe]",
        [&in, &s](Call& c) {
          Arguments args(c.params);
          if (int e = args.expectCount(1)) return e;
          bool on = false;
          if (int e = args.boolean(0, on)) return e;
          s.setOutput(on, in.now());
          return 0;
        },
        intQuery([&s] { return long{s.output()}; }));
  t.add("OUTPut:PROTection:FOLDback", intSetting([&s](long v) { return s.setFoldback(static_cast<int>(v)); }));
  t.add("OUTPut:PROTection:DELay", realSetting([&s](double v) { return s.setProtectionDelay(v); }),
        realQuery([&s] { return s.protectionDelay(); }));
  t.add("MEASure:VOLTage:AVERage", intSetting([&s](long v) { return s.setVoltAverages(static_cast<int>(v)); }),
        intQuery([&s] { return long{s.voltAverages()}; }));
  t.add("MEASure:CURRent:AVERage", intSetting([&s](long v) { return s.setAmpAverages(static_cast<int>(v)); }),
        intQuery([&s] { return long{s.ampAverages()}; }));
  t.add("MEASure:VOLTage:[DC]", {}, realQuery([&in, &s] { return s.point(in.now()).volts; }));
  t.add("MEASure:CURRent:[DC]", {}, realQuery([&in, &s] { return s.point(in.now()).amps; }));
  t.add("CALibrate#:MODel:VOLTage", {}, intQuery([] { return static_cast<long>(rating::Volts); }));
  t.add("CALibrate#:MODel:CURRent", {}, intQuery([] { return static_cast<long>(rating::Amps); }));
}

void registerTriggers(CommandTable& t, Instrument& in) {
  Supply& s = in.supply();
  t.add("[SOURce]:VOLTage:TRIGgered", realSetting([&s](double v) { return s.presetVolts(v); }));
  t.add("[SOURce]:CURRent:TRIGgered", realSetting([&s](double v) { return s.presetAmps(v); }));
  t.add("TRIGger:TYPE", intSetting([&in, &s](long v) { return s.trigger(static_cast<int>(v), in.now()); }));
  t.add("[SOURce]:VOLTage:RAMP", rampSetting([&in, &s](double v, double secs) { return s.rampVolts(v, secs, in.now()); }));
  t.add("[SOURce]:CURRent:RAMP", rampSetting([&in, &s](double a, double secs) { return s.rampAmps(a, secs, in.now()); }));
  t.add("[SOURce]:VOLTage:RAMP:TRIGgered", rampSetting([&s](double v, double secs) { return s.presetVoltRamp(v, secs); }));
  t.add("[SOURce]:CURRent:RAMP:TRIGgered", rampSetting([&s](double a, double secs) { return s.presetAmpRamp(a, secs); }));
  t.add("TRIGger:RAMP", noArgs([&in, &s] { return s.triggerRamps(in.now()); }));
  t.add("TRIGger:ABORt", noArgs([&in, &s] {
    s.abort(in.now());
    return 0;
  }));
}

void registerStatus(CommandTable& t, Instrument& in) {
  Supply& s = in.supply();
  t.add("STATus:PROTection:[EVENt]", {}, [&s](Call& c) {
    c.reply = std::to_string(s.protectionEvents());
    s.clearProtectionEvents();
    return 0;
  });
  t.add("STATus:PROTection:ENABle", intSetting([&in](long v) { return checkedByte(v, in.protectionEnable); }),
        intQuery([&in] { return long{in.protectionEnable}; }));
  t.add("STATus:PROTection:CONDition", {}, intQuery([&in, &s] { return long{s.condition(in.now())}; }));
}

void registerCalibration(CommandTable& t, Instrument& in) {
  auto stage = [&in](double Instrument::Calibration::*member, double max) {
    return realSetting([&in, member, max](double v) {
      if (!inRange(v, 0.0, max)) return err::DataOutOfRange;
      in.staged.*member = v;
      return 0;
    });
  };
  auto stored = [&in](double StoredSettings::*member) {
    return realQuery([&in, member] { return in.stored().*member; });
  };
  t.add("CALibrate#:INITial:VOLTage", stage(&Instrument::Calibration::volts, rating::Volts),
        stored(&StoredSettings::powerOnVolts));
  t.add("CALibrate#:INITial:CURRent", stage(&Instrument::Calibration::amps, rating::Amps),
        stored(&StoredSettings::powerOnAmps));
  t.add("CALibrate#:INITial:VOLTage:PROTection", stage(&Instrument::Calibration::ovp, rating::OvpVolts),
        stored(&StoredSettings::powerOnOvp));
  t.add("CALibrate#:UNLock", [&in](Call& c) {
    Arguments args(c.params);
    if (int e = args.expectCount(1)) return e;
    std::string code;
    if (int e = args.quoted(0, code)) return e;
    if (code != in.calCode()) return err::CommandProtected;
    in.staged.unlocked = true;
    return 0;
  });
  t.add("CALibrate#:LOCK", noArgs([&in] {
    in.staged.unlocked = false;
    return 0;
  }));
  t.add("CALibrate#:STORe", noArgs([&in] {
    if (!in.staged.unlocked) return err::CommandProtected;
    in.stored().powerOnVolts = in.staged.volts;
    in.stored().powerOnAmps = in.staged.amps;
    in.stored().powerOnOvp = in.staged.ovp;
    in.persist();
    return 0;
  }));
  auto date = [&in](std::string StoredSettings::*member) {
    return [&in, member](Call& c) {
      Arguments args(c.params);
      if (int e = args.expectCount(3)) return e;
      std::string text;
      for (size_t i = 0; i < 3; ++i) {
        double v = 0.0;
        if (int e = args.real(i, v)) return e;
        if (i) text += ' ';
        text += formatShortest(v);
      }
      in.stored().*member = text;
      in.persist();
      return 0;
    };
  };
  auto dateQuery = [&in](std::string StoredSettings::*member) {
    return textQuery([&in, member] { return in.stored().*member; });
  };
  t.add("CALibrate#:MODel:LASTCALDATE", date(&StoredSettings::lastCalDate), dateQuery(&StoredSettings::lastCalDate));
  t.add("CALibrate#:MODel:NEXTCALDATE", date(&StoredSettings::nextCalDate), dateQuery(&StoredSettings::nextCalDate));
}

void registerNetwork(CommandTable& t, Instrument& in) {
  // Network texts run to the end of the command, blanks included.
  auto text = [&t, &in](const char* pattern, std::string StoredSettings::*member) {
    t.add(pattern,
          [&in, member](Call& c) {
            if (c.params.empty()) return err::DataTypeError;
            in.stored().*member = std::string(c.params);
            in.persist();
            return 0;
          },
          textQuery([&in, member] { return in.stored().*member; }));
  };
  text("SYSTem#:NET:IP", &StoredSettings::ip);
  text("SYSTem#:NET:MASK", &StoredSettings::mask);
  text("SYSTem#:NET:GATE", &StoredSettings::gateway);
  text("SYSTem#:NET:DNS", &StoredSettings::dns);
  text("SYSTem#:NET:HOST", &StoredSettings::host);
  text("SYSTem#:NET:DESC", &StoredSettings::description);

  auto number = [&t, &in](const char* pattern, int StoredSettings::*member, long lo, long hi) {
    t.add(pattern,
          intSetting([&in, member, lo, hi](long v) {
            if (v < lo || v > hi) return err::DataOutOfRange;
            in.stored().*member = static_cast<int>(v);
            in.persist();
            return 0;
          }),
          intQuery([&in, member] { return long{in.stored().*member}; }));
  };
  number("SYSTem#:NET:PORT", &StoredSettings::port, 1, 65535);
  number("SYSTem#:NET:AUTOIP", &StoredSettings::autoIp, 0, 65535);
  number("SYSTem#:NET:DHCPMODE", &StoredSettings::dhcpMode, 0, 65535);
  number("SYSTem#:NET:TERM", &StoredSettings::terminator, 1, 2);

  t.add("SYSTem#:NET:LANLED",
        [&in](Call& c) {
          Arguments args(c.params);
          if (int e = args.expectCount(1)) return e;
          std::string word(args.token(0));
          if (strcasecmp(word.c_str(), "BLINKON") == 0) in.stored().lanLedBlink = true;
          else if (strcasecmp(word.c_str(), "BLINKOFF") == 0) in.stored().lanLedBlink = false;
          else return err::DataTypeError;
          in.persist();
          return 0;
        },
        intQuery([&in] { return long{in.stored().lanLedBlink}; }));
  t.add("SYSTem#:NET:MAC", {}, textQuery([] { return std::string(kMac); }));
  t.add("SYSTem#:SLAVEBAUD",
        realSetting([&in](double v) {
          if (!(v > 0.0) || v > 1e7) return err::DataOutOfRange;
          in.stored().slaveBaud = v;
          in.persist();
          return 0;
        }),
        realQuery([&in] { return in.stored().slaveBaud; }));
}

}  // namespace

void registerCommands(CommandTable& table, Instrument& instrument) {
  registerCommon(table, instrument);
  registerSource(table, instrument);
  registerTriggers(table, instrument);
  registerStatus(table, instrument);
  registerCalibration(table, instrument);
  registerNetwork(table, instrument);
}

}  // namespace qrvsim
