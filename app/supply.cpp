/*
 * Decides which supply the callbacks reach, switching to the live one only after its session
 * opens.
 */
#include "supply.h"

#include "app_state.h"
#include "demo_supply.h"
#include "interface_panel.h"
#include "link_state.h"
#include "live_session.h"
#include "live_supply.h"

namespace {

Supply* current = nullptr;

}  // namespace

Supply& supply() { return current != nullptr ? *current : demoSupply(); }

bool demoMode() { return interfaceType == CHOICE_DEMO; }

// interfaceType must already hold the operator's choice; the demonstration ignores resource.
ViStatus openChosenSupply(const char* resource) {
    if (demoMode()) {
        current = &demoSupply();
        linkDemo();
        return VI_SUCCESS;
    }
    const ViStatus status = openLiveSession(resource, true);
    if (status < 0) return status;
    current = &liveSupply();
    linkOpened();
    return status;
}

void resetSupply() {
    // Repointed before the live session is forgotten, so supply() no longer leads to it.
    current = &demoSupply();
    forgetLiveSession();
}
