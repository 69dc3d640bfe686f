// Operator input and timer ticks on their way to the program's callbacks:
// whether they may go now, and through which thread.
#ifndef DOVIRAZ_TOOLKIT_EVENT_DELIVERY_H
#define DOVIRAZ_TOOLKIT_EVENT_DELIVERY_H

#include "panel_model.h"

namespace tk {

// Whether an operator could commit this control now: usable, and on the top
// popup if any popup is up.
bool reachable(const Control& control);
// The operator committed a control: its interrupt runs, then EVENT_COMMIT
// goes to the callback (queued for the program's thread when there is one);
// false when refused.
bool deliverCommit(int panel, int id);
// The timer ticked: EVENT_TIMER_TICK goes to its callback if the timer runs,
// ticks are not suspended and the program is idle.
bool deliverTick(int panel, int id);

struct ProgramEvent;
// Around a callback on the program's thread: checks again that the event may
// still be delivered (a popup may have come up meanwhile), puts the
// operator's value back, and returns the callback (null: not delivered).
CtrlCallbackPtr beginDelivery(const ProgramEvent& event);
void endDelivery(const ProgramEvent& event);

}  // namespace tk

#endif
