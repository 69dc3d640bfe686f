// Placeholder until the dialog is built: every callback does nothing.
#include "callbacks.h"

DOVIRAZ_CALLBACK(Pulse) { return 0; }
DOVIRAZ_CALLBACK(pulseVoltLevel1) { return 0; }
DOVIRAZ_CALLBACK(pulseVoltLevel2) { return 0; }
DOVIRAZ_CALLBACK(pulseTime) { return 0; }
DOVIRAZ_CALLBACK(PulseStart) { return 0; }
DOVIRAZ_CALLBACK(PulseTimer) { return 0; }
DOVIRAZ_CALLBACK(PulseQuit) { return 0; }
