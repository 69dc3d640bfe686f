// The one driver session of a live run. Only the live supply and the link
// state reach it; callbacks talk to the supply instead.
#ifndef DOVIRAZ_LIVE_SESSION_H
#define DOVIRAZ_LIVE_SESSION_H

#include "korvel.h"

// VI_NULL before the session opens, in demonstration mode and once the link
// is lost: every driver call on it then fails at once.
ViSession liveSession();

// Opens the chosen resource (KORVEL_init with identification; the reset as
// asked). The session is kept only when the open succeeds.
ViStatus openLiveSession(const char* resource, bool reset);

// Gives the session back to the I/O layer, if there is one.
void closeLiveSession();

// The session the last successful open gave, closed or not (tests check
// that it was given back).
ViSession lastOpenedSession();

// Forgets the session without closing it (tests that run the program more
// than once in one process).
void forgetLiveSession();

#endif
