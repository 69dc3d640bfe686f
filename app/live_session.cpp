/*
 * Holds the driver session in two variables: closing clears only the current one, so the last
 * opened handle stays readable afterwards, and a failed open changes neither of them.
 */
#include "live_session.h"

namespace {

ViSession session = VI_NULL;
ViSession lastOpened = VI_NULL;

}  // namespace

ViSession liveSession() { return session; }

ViStatus openLiveSession(const char* resource, bool reset) {
    ViSession opened = VI_NULL;
    const ViStatus status = KORVEL_init(resource, VI_TRUE, reset ? VI_TRUE : VI_FALSE, &opened);
    if (status >= 0) session = lastOpened = opened;
    return status;
}

void closeLiveSession() {
    if (session != VI_NULL) KORVEL_close(session);
    session = VI_NULL;
}

ViSession lastOpenedSession() { return lastOpened; }

void forgetLiveSession() { session = lastOpened = VI_NULL; }
