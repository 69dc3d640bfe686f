/*
 * Registers the network and slave baud commands. Setters check the value, change the stored
 * settings and then call persist(), so a rejected value alters neither memory nor file, and most
 * queries read the same fields back. Pointers to members let one lambda serve several settings.
 */
#include "command_groups.h"

#include <strings.h>

#include "handlers.h"
#include "instrument.h"

namespace qrvsim {

namespace {

const char kMac[] = "00:1A:2B:3C:4D:5E";

}  // namespace

void registerNetwork(CommandTable& t, Instrument& in) {
    // Network texts run to the end of the command, blanks included.
    auto text = [&t, &in](const char* pattern, std::string StoredSettings::*member) {
        // The handlers outlive this function. That works because capturing the reference in by
        // reference binds to the Instrument itself, not to the parameter, and the member pointer
        // is copied.
        t.add(
            pattern,
            [&in, member](Call& c) {
                if (c.params.empty()) return err::kDataTypeError;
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

    // The limits are inclusive and are checked on the long before it is narrowed to int: for PORT,
    // 65535 passes while 0 and 65536 are refused.
    auto number = [&t, &in](const char* pattern, int StoredSettings::*member, long lo, long hi) {
        t.add(pattern, intSetting([&in, member, lo, hi](long v) {
                  if (v < lo || v > hi) return err::kDataOutOfRange;
                  in.stored().*member = static_cast<int>(v);
                  in.persist();
                  return 0;
              }),
              intQuery([&in, member] { return long{in.stored().*member}; }));
    };
    number("SYSTem#:NET:PORT", &StoredSettings::port, 1, 65535);
    number("SYSTem#:NET:AUTOIP", &StoredSettings::autoIp, 0, 65535);
    number("SYSTem#:NET:DHCPMODE", &StoredSettings::dhcpMode, 0, 65535);
    // With 2, Instrument::terminator() returns LF, with 1 it returns CR.
    number("SYSTem#:NET:TERM", &StoredSettings::terminator, 1, 2);

    t.add(
        "SYSTem#:NET:LANLED",
        [&in](Call& c) {
            Arguments args(c.params);
            if (int e = args.expectCount(1)) return e;
            std::string word(args.token(0));
            // The whole word must match, in upper or lower case, and an unknown one returns before
            // persist().
            if (strcasecmp(word.c_str(), "BLINKON") == 0)
                in.stored().lanLedBlink = true;
            else if (strcasecmp(word.c_str(), "BLINKOFF") == 0)
                in.stored().lanLedBlink = false;
            else
                return err::kDataTypeError;
            in.persist();
            return 0;
        },
        intQuery([&in] { return long{in.stored().lanLedBlink}; }));
    // The empty set handler makes execute() answer an attempt to set this with an undefined header
    // error.
    t.add("SYSTem#:NET:MAC", {}, textQuery([] { return std::string(kMac); }));
    t.add("SYSTem#:SLAVEBAUD", realSetting([&in](double v) {
              // Written as !(v > 0.0) so that NaN, for which v > 0.0 is false, is refused too. 1e7
              // itself is accepted.
              if (!(v > 0.0) || v > 1e7) return err::kDataOutOfRange;
              in.stored().slaveBaud = v;
              in.persist();
              return 0;
          }),
          realQuery([&in] { return in.stored().slaveBaud; }));
}

}  // namespace qrvsim
