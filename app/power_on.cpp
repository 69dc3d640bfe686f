// Placeholder until the dialog is built: every callback does nothing.
#include "callbacks.h"

DOVIRAZ_CALLBACK(PowerOn) { return 0; }
DOVIRAZ_CALLBACK(PwrOnVolt) { return 0; }
DOVIRAZ_CALLBACK(PwrOnCurr) { return 0; }
DOVIRAZ_CALLBACK(PwrOnOvp) { return 0; }
DOVIRAZ_CALLBACK(PwrOnOk) { return 0; }
DOVIRAZ_CALLBACK(PwrOnCancel) { return 0; }
DOVIRAZ_CALLBACK(PrgmLimits) { return 0; }
DOVIRAZ_CALLBACK(SoftVoltLimit) { return 0; }
DOVIRAZ_CALLBACK(SoftCurrLimit) { return 0; }
DOVIRAZ_CALLBACK(SoftOk) { return 0; }
DOVIRAZ_CALLBACK(SoftCancel) { return 0; }
