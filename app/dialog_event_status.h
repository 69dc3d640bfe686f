// The event status panel's refresh, shared by its callbacks.
#ifndef DOVIRAZ_DIALOG_EVENT_STATUS_H
#define DOVIRAZ_DIALOG_EVENT_STATUS_H

// Shows the six status registers as text in the open event status panel.
// Call only inside the timer gate.
void eventUpdate();

#endif
