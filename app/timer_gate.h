// The timer gate: a callback that talks to the supply keeps the main panel's
// timer from querying it in the middle of a command sequence, and reopens
// the gate on every way out.
#ifndef DOVIRAZ_TIMER_GATE_H
#define DOVIRAZ_TIMER_GATE_H

#include "toolkit.h"

class TimerGate {
public:
    TimerGate() { SuspendTimerCallbacks(); }
    ~TimerGate() { ResumeTimerCallbacks(); }
    TimerGate(const TimerGate&) = delete;
    TimerGate& operator=(const TimerGate&) = delete;
};

#endif
