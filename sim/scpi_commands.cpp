/*
 * Fills the command table by handing it, with the instrument, to each command group's register
 * function in turn.
 */
#include "command_groups.h"
#include "instrument.h"

namespace qrvsim {

void registerCommands(CommandTable& table, Instrument& instrument) {
    registerCommon(table, instrument);
    registerSource(table, instrument);
    registerTriggers(table, instrument);
    registerStatus(table, instrument);
    registerCalibration(table, instrument);
    registerNetwork(table, instrument);
}

}  // namespace qrvsim
