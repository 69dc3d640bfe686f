// The supply on the far end of the live session: each operation is the
// driver call it stands for, followed by the command outcome.
#ifndef DOVIRAZ_LIVE_SUPPLY_H
#define DOVIRAZ_LIVE_SUPPLY_H

#include "supply.h"

Supply& liveSupply();

#endif
