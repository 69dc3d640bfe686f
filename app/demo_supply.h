// The demonstration supply: no instrument, every figure built in, commands
// change only the program's own copies of the settings, and the readings
// echo the programmed values.
#ifndef DOVIRAZ_DEMO_SUPPLY_H
#define DOVIRAZ_DEMO_SUPPLY_H

#include "supply.h"

Supply& demoSupply();

#endif
