/*
 * Pairs each callback's name with its function and hands the whole table to the toolkit in one
 * call. CALLBACK_ENTRY builds both halves from one token, so CALLBACK_ENTRY(Quit) becomes the text
 * "Quit" beside the pointer Quit and the two cannot drift apart. Renaming a function therefore
 * renames its entry as well, and a panel file that binds the old name has to change with it.
 */
#include "callbacks.h"
#include "sequence_dialog.h"

#include "toolkit.h"

namespace {

// The name a panel file binds is the function's own name.
#define CALLBACK_ENTRY(fn) \
    TkCallbackEntry { #fn, fn }

// A forgotten entry still compiles and links, because nothing compares this table with the
// declarations. The table has static storage, so its address stays valid after registration.
const TkCallbackEntry kCallbacks[] = {
    CALLBACK_ENTRY(userIF),
    CALLBACK_ENTRY(userOk),
    CALLBACK_ENTRY(Quit),
    CALLBACK_ENTRY(ProgramVolt),
    CALLBACK_ENTRY(ProgramCurr),
    CALLBACK_ENTRY(ProgramOVP),
    CALLBACK_ENTRY(Output),
    CALLBACK_ENTRY(average),
    CALLBACK_ENTRY(polling),
    CALLBACK_ENTRY(InstrReset),
    CALLBACK_ENTRY(Timer),
    CALLBACK_ENTRY(Disconnect),
    CALLBACK_ENTRY(Reconnect),
    CALLBACK_ENTRY(LogReadings),
    CALLBACK_ENTRY(TrigVoltSetup),
    CALLBACK_ENTRY(TrigCurrSetup),
    CALLBACK_ENTRY(TrigVoltCurr),
    CALLBACK_ENTRY(RampVoltSetup),
    CALLBACK_ENTRY(RampCurrSetup),
    CALLBACK_ENTRY(RampTrig),
    CALLBACK_ENTRY(AbortTrigger),
    CALLBACK_ENTRY(VoltRampOk),
    CALLBACK_ENTRY(CurrRampOk),
    CALLBACK_ENTRY(VoltRampCancel),
    CALLBACK_ENTRY(CurrRampCancel),
    CALLBACK_ENTRY(VoltRampVolt),
    CALLBACK_ENTRY(VoltRampTime),
    CALLBACK_ENTRY(VoltRampTrig),
    CALLBACK_ENTRY(CurrRampCurr),
    CALLBACK_ENTRY(CurrRampTime),
    CALLBACK_ENTRY(CurrRampTrigEnable),
    CALLBACK_ENTRY(Pulse),
    CALLBACK_ENTRY(pulseVoltLevel1),
    CALLBACK_ENTRY(pulseVoltLevel2),
    CALLBACK_ENTRY(pulseTime),
    CALLBACK_ENTRY(PulseStart),
    CALLBACK_ENTRY(PulseTimer),
    CALLBACK_ENTRY(PulseQuit),
    CALLBACK_ENTRY(PowerOn),
    CALLBACK_ENTRY(PwrOnVolt),
    CALLBACK_ENTRY(PwrOnCurr),
    CALLBACK_ENTRY(PwrOnOvp),
    CALLBACK_ENTRY(PwrOnOk),
    CALLBACK_ENTRY(PwrOnCancel),
    CALLBACK_ENTRY(PrgmLimits),
    CALLBACK_ENTRY(SoftVoltLimit),
    CALLBACK_ENTRY(SoftCurrLimit),
    CALLBACK_ENTRY(SoftOk),
    CALLBACK_ENTRY(SoftCancel),
    CALLBACK_ENTRY(EventEnable),
    CALLBACK_ENTRY(eventNorm),
    CALLBACK_ENTRY(eventVolt),
    CALLBACK_ENTRY(eventCurr),
    CALLBACK_ENTRY(protDelay),
    CALLBACK_ENTRY(eventQuit),
    CALLBACK_ENTRY(TrafficView),
    CALLBACK_ENTRY(TrafficTimer),
    CALLBACK_ENTRY(TrafficFilter),
    CALLBACK_ENTRY(TrafficPause),
    CALLBACK_ENTRY(TrafficClear),
    CALLBACK_ENTRY(TrafficSave),
    CALLBACK_ENTRY(TrafficClose),
    CALLBACK_ENTRY(Sequence),
    CALLBACK_ENTRY(SeqLoad),
    CALLBACK_ENTRY(SeqStart),
    CALLBACK_ENTRY(SeqPause),
    CALLBACK_ENTRY(SeqStop),
    CALLBACK_ENTRY(SeqClose),
    CALLBACK_ENTRY(SeqTimer),
};

#undef CALLBACK_ENTRY

}  // namespace

void registerAppCallbacks() {
    // The count follows from the array's size divided by that of one entry, so adding a callback
    // needs no second edit.
    RegisterCallbacks(kCallbacks, static_cast<int>(sizeof kCallbacks / sizeof kCallbacks[0]));
}
