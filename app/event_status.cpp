// Placeholder until the dialog is built: every callback does nothing.
#include "callbacks.h"

DOVIRAZ_CALLBACK(EventEnable) { return 0; }
DOVIRAZ_CALLBACK(eventNorm) { return 0; }
DOVIRAZ_CALLBACK(eventVolt) { return 0; }
DOVIRAZ_CALLBACK(eventCurr) { return 0; }
DOVIRAZ_CALLBACK(protDelay) { return 0; }
DOVIRAZ_CALLBACK(eventQuit) { return 0; }
