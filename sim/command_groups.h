#ifndef QRVSIM_COMMAND_GROUPS_H
#define QRVSIM_COMMAND_GROUPS_H

#include "command_table.h"

namespace qrvsim {

class Instrument;

// The supply's command set, one group per area of the instrument.
void registerCommon(CommandTable& t, Instrument& in);
void registerSource(CommandTable& t, Instrument& in);
void registerTriggers(CommandTable& t, Instrument& in);
void registerStatus(CommandTable& t, Instrument& in);
void registerCalibration(CommandTable& t, Instrument& in);
void registerNetwork(CommandTable& t, Instrument& in);

}  // namespace qrvsim

#endif
