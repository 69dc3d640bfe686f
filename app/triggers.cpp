// Placeholder until the dialog is built: every callback does nothing.
#include "callbacks.h"

DOVIRAZ_CALLBACK(TrigVoltSetup) { return 0; }
DOVIRAZ_CALLBACK(TrigCurrSetup) { return 0; }
DOVIRAZ_CALLBACK(TrigVoltCurr) { return 0; }
DOVIRAZ_CALLBACK(RampVoltSetup) { return 0; }
DOVIRAZ_CALLBACK(RampCurrSetup) { return 0; }
DOVIRAZ_CALLBACK(RampTrig) { return 0; }
DOVIRAZ_CALLBACK(AbortTrigger) { return 0; }
DOVIRAZ_CALLBACK(VoltRampOk) { return 0; }
DOVIRAZ_CALLBACK(CurrRampOk) { return 0; }
DOVIRAZ_CALLBACK(VoltRampCancel) { return 0; }
DOVIRAZ_CALLBACK(CurrRampCancel) { return 0; }
DOVIRAZ_CALLBACK(VoltRampVolt) { return 0; }
DOVIRAZ_CALLBACK(VoltRampTime) { return 0; }
DOVIRAZ_CALLBACK(VoltRampTrig) { return 0; }
DOVIRAZ_CALLBACK(CurrRampCurr) { return 0; }
DOVIRAZ_CALLBACK(CurrRampTime) { return 0; }
DOVIRAZ_CALLBACK(CurrRampTrigEnable) { return 0; }
