// The main panel's timer: live readings, one instrument exchange per tick,
// so the panel never waits for more than one reply at a time.
#include "reading_timer.h"

#include "app_state.h"
#include "callbacks.h"
#include "korvel.h"
#include "link_state.h"
#include "live_session.h"
#include "programmed_settings.h"
#include "reading_feed.h"
#include "readouts.h"
#include "toolkit.h"
#include "update_batch.h"

namespace {

constexpr int kSteps = 5;

// The window reads through the strict form: a reply that is not exactly one
// finite number is no reading, where the named query functions would hand
// back 0.0 for it.
ViStatus measure(const char* query, Readout readout, Reading quantity) {
    double value = 0.0;
    const ViStatus status = KORVEL_ReadingQuery(liveSession(), query, &value);
    if (status < 0) {
        showFailedRead(readout);
        noteFailedReading(quantity);
    } else {
        showReading(readout, value);
        noteReading(quantity, value);
    }
    return status;
}

ViStatus showMode() {
    ViInt16 mode = 0;
    const ViStatus status = KORVEL_ModeQuery(liveSession(), &mode);
    if (status >= 0) {
        showModeLamps(mode == 1);
        noteMode(mode == 1);
    } else {
        showFailedRead(Readout::Mode);
    }
    return status;
}

ViStatus exchange() {
    switch (readingStep) {
        case 0: return measure("MEASURE:VOLTAGE?", Readout::Voltage, Reading::Voltage);
        case 1: return measure("MEASURE:CURRENT?", Readout::Current, Reading::Current);
        case 2: return followSupply(Setting::Voltage);
        case 3: return followSupply(Setting::Current);
        default: return showMode();
    }
}

// Whether the supply answers at all; while it does not, nothing the panel
// holds is a present value.
bool supplySilent() {
    const LinkState state = currentLinkState();
    return state == LinkState::NotResponding || state == LinkState::Lost;
}

void holdIfSilent() {
    if (!supplySilent()) return;
    if (!readoutHeld(Readout::Voltage) || !readoutHeld(Readout::Current)) noteReadingGap();
    holdReadouts();
}

}  // namespace

// A lost link stops the readings where they are; a silent one keeps them
// trying, at the pace the supply's timeouts allow.
void liveReadingTick() {
    if (linkUp()) {
        noteExchange(exchange());
        readingStep = (readingStep + 1) % kSteps;
    }
    holdIfSilent();
    refreshReadouts();
}

int Timer(int, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK || measurementsOn != 1) return 0;
    // A tick's readouts, lamps and chart point reach the window in one
    // hand-over; its one exchange comes before all of them.
    UpdateBatch updates;
    supply().readingTick();
    return 0;
}
