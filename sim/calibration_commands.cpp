/*
 * Registers the calibration commands. New power-on values are first staged in memory, while the
 * matching queries read the stored settings, so a query shows the old value until STORe copies the
 * staged ones over and persists them. STORe needs a prior unlock; staging does not. Calibration
 * dates skip the staging and are persisted at once.
 */
#include "command_groups.h"

#include "handlers.h"
#include "instrument.h"
#include "ratings.h"

namespace qrvsim {

void registerCalibration(CommandTable& t, Instrument& in) {
    // One factory serves three settings by taking a pointer to the member. The inner lambda copies
    // member and max because it outlives this call, but holds the instrument by reference, so the
    // instrument must outlive the table.
    auto stage = [&in](double Instrument::Calibration::*member, double max) {
        return realSetting([&in, member, max](double v) {
            if (!inRange(v, 0.0, max)) return err::kDataOutOfRange;
            in.staged.*member = v;
            return 0;
        });
    };
    auto stored = [&in](double StoredSettings::*member) {
        return realQuery([&in, member] { return in.stored().*member; });
    };
    t.add("CALibrate#:INITial:VOLTage", stage(&Instrument::Calibration::volts, rating::kVolts),
          stored(&StoredSettings::powerOnVolts));
    t.add("CALibrate#:INITial:CURRent", stage(&Instrument::Calibration::amps, rating::kAmps),
          stored(&StoredSettings::powerOnAmps));
    t.add("CALibrate#:INITial:VOLTage:PROTection", stage(&Instrument::Calibration::ovp, rating::kOvpVolts),
          stored(&StoredSettings::powerOnOvp));
    t.add("CALibrate#:UNLock", [&in](Call& c) {
        Arguments args(c.params);
        if (int e = args.expectCount(1)) return e;
        std::string code;
        if (int e = args.quoted(0, code)) return e;
        // A wrong code leaves the lock state as it was; it does not lock an unlocked instrument
        // again.
        if (code != in.calCode()) return err::kCommandProtected;
        in.staged.unlocked = true;
        return 0;
    });
    t.add("CALibrate#:LOCK", noArgs([&in] {
              // The staged values survive locking, so a later unlock and STORe still writes them.
              in.staged.unlocked = false;
              return 0;
          }));
    t.add("CALibrate#:STORe", noArgs([&in] {
              if (!in.staged.unlocked) return err::kCommandProtected;
              // All three are copied, including any not staged since the last STORe. The
              // instrument stays unlocked afterwards.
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
            // Reached only once all three numbers have parsed, so a bad third one leaves the old
            // date in place. The text holds them with single blanks between, whatever separators
            // the command used.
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

}  // namespace qrvsim
