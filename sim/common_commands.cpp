/*
 * Binds the common commands and the error-queue query to the instrument. The handlers capture the
 * instrument by reference and run later, so it must outlive the table they are stored in.
 */
#include "command_groups.h"

#include "handlers.h"
#include "instrument.h"

namespace qrvsim {

namespace {

std::string identity(const Instrument& in) { return "Valdring, QRV100-150, " + in.serialNumber() + ", 1.01, 1.01"; }

}  // namespace

void registerCommon(CommandTable& t, Instrument& in) {
    t.add("*IDN", {}, textQuery([&in] { return identity(in); }));
    t.add("*TRG", noArgs([&in] { return in.groupTrigger(); }));
    t.add("*RST", noArgs([&in] {
              in.supply().reset(in.now());
              return 0;
          }));
    // Clears what has been recorded, namely events and errors; this handler leaves the enable
    // masks ese and sre as they are.
    t.add("*CLS", noArgs([&in] {
              in.esr = 0;
              in.supply().clearProtectionEvents();
              in.errors().clear();
              return 0;
          }));
    t.add("*OPC", noArgs([&in] {
              in.esr |= esr::kOperationComplete;
              return 0;
          }),
          intQuery([] { return 1L; }));
    // Reading is destructive: the reply is built before the register is zeroed, so a second *ESR?
    // straight after gives 0.
    t.add("*ESR", {}, [&in](Call& c) {
        c.reply = std::to_string(in.esr);
        in.esr = 0;
        return 0;
    });
    t.add("*ESE", intSetting([&in](long v) { return checkedByte(v, in.ese); }),
          intQuery([&in] { return long{in.ese}; }));
    t.add("*SRE", intSetting([&in](long v) { return checkedByte(v, in.sre); }),
          intQuery([&in] { return long{in.sre}; }));
    t.add("*STB", {}, intQuery([&in] { return long{in.statusByte()}; }));
    // Each query removes one entry; SYST:ERR? and SYST0:ERR:NEXT? both land here.
    t.add("SYSTem#:ERRor:[NEXT]", {}, textQuery([&in] { return in.errors().pop(); }));
}

}  // namespace qrvsim
