#include "link_state.h"

#include "app_state.h"
#include "interface_panel.h"
#include "live_session.h"
#include "main_panel_controls.h"
#include "resource_name.h"
#include "toolkit.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

// How long a callback may wait on the supply before the panel says so.
constexpr double kWaitShownAfterSeconds = 0.3;

constexpr int kConnectedColour = 0xCDEFC4;
constexpr int kNotRespondingColour = 0xFFD98A;
constexpr int kLostColour = 0xF7B9B3;
constexpr int kDemoColour = 0xE6E6E6;

LinkState state = LinkState::Demo;
char lostReason[320] = "";

// When the supply last answered: while it does not, "Waiting for the supply"
// counts from here, not from the latest retry.
using Clock = std::chrono::steady_clock;
Clock::time_point lastAnswer = Clock::now();
bool countingSilence = false;

void countWaitsFromLastAnswer() {
    countingSilence = true;
    SetWaitIndicatorOrigin(std::chrono::duration<double>(Clock::now() - lastAnswer).count());
}

void countWaitsFromTheirStart() {
    lastAnswer = Clock::now();
    if (!countingSilence) return;
    countingSilence = false;
    SetWaitIndicatorOrigin(-1.0);
}

// The window's thread reads these; the program's thread writes them.
std::atomic<ViSession> abortableSession{VI_NULL};
std::atomic<bool> disconnectRequested{false};

// "LAN 127.0.0.1:5025", "serial ASRL1::INSTR", "GPIB address 5".
void describeResource(char* out, std::size_t size) {
    switch (interfaceType) {
        case CHOICE_LAN: std::snprintf(out, size, "LAN %s:%d", lanHost, lanPort); break;
        case CHOICE_SERIAL: std::snprintf(out, size, "serial ASRL%d::INSTR", comPort); break;
        case CHOICE_GPIB: std::snprintf(out, size, "GPIB address %d", gpibAddress); break;
        default: std::snprintf(out, size, "no supply"); break;
    }
}

// Pale fills, so that the dark text on them stays readable.
int stateColour(LinkState shown) {
    switch (shown) {
        case LinkState::Connected: return kConnectedColour;
        case LinkState::NotResponding: return kNotRespondingColour;
        case LinkState::Lost: return kLostColour;
        case LinkState::Demo: break;
    }
    return kDemoColour;
}

void showState() {
    if (mainPanel <= 0) return;
    char resource[120];
    describeResource(resource, sizeof resource);
    char text[512];
    switch (state) {
        case LinkState::Demo: std::snprintf(text, sizeof text, "Demonstration: no supply attached"); break;
        case LinkState::Connected: std::snprintf(text, sizeof text, "Connected: %s", resource); break;
        case LinkState::NotResponding:
            std::snprintf(text, sizeof text, "Not responding: %s (timed out; still trying)", resource);
            break;
        case LinkState::Lost:
            std::snprintf(text, sizeof text, "Lost: %s (%s). Press Reconnect.", resource, lostReason);
            break;
    }
    ResetTextBox(mainPanel, MAIN_LINK_STATE, text);
    SetCtrlAttribute(mainPanel, MAIN_LINK_STATE, ATTR_TEXT_BGCOLOR, stateColour(state));
    const bool live = state == LinkState::Connected || state == LinkState::NotResponding;
    SetCtrlAttribute(mainPanel, MAIN_DISCONNECT, ATTR_DIMMED, live ? 0 : 1);
    SetCtrlAttribute(mainPanel, MAIN_RECONNECT, ATTR_DIMMED,
                     state == LinkState::Demo || state == LinkState::Connected ? 1 : 0);
}

void enter(LinkState next) {
    if (next == state) return;
    state = next;
    showState();
}

// Nothing more goes to the old session: it is closed, and every driver call
// on VI_NULL fails at once instead of waiting on a supply that is gone.
void lose(const char* reason) {
    countWaitsFromTheirStart();
    std::snprintf(lostReason, sizeof lostReason, "%s", reason);
    abortableSession.store(VI_NULL);
    closeLiveSession();
    disconnectRequested.store(false);
    state = LinkState::Connected;  // so that enter() shows the new reason
    enter(LinkState::Lost);
}

constexpr const char* kByOperator = "disconnected";

// Why the link is gone, as the state box says it.
void lostLinkReason(ViStatus status, char* out, std::size_t size) {
    if (status == VI_ERROR_CONN_LOST) {
        std::snprintf(out, size, "%s", interfaceType == CHOICE_SERIAL ? "serial device gone" : "closed by the supply");
    } else if (status == VI_ERROR_IO) {
        std::snprintf(out, size, "I/O error");
    } else {
        char description[256] = "";
        KORVEL_errorMessage(VI_NULL, status, description);
        std::snprintf(out, size, "%s", description);
    }
}

}  // namespace

void linkOpened() {
    countWaitsFromTheirStart();
    abortableSession.store(liveSession());
    disconnectRequested.store(false);
    state = LinkState::Connected;
}

void linkDemo() { state = LinkState::Demo; }

void prepareLinkControls() {
    SetWaitIndicator(mainPanel, MAIN_WAIT, "Waiting for the supply\u2026", kWaitShownAfterSeconds);
    // The readouts cannot be current while an exchange waits on a silent
    // supply, and the program cannot grey them itself until the wait ends.
    const int readouts[] = {MAIN_MEAS_VOLT, MAIN_MEAS_CURR, MAIN_CV_LAMP, MAIN_CC_LAMP};
    SetWaitDimmedControls(mainPanel, readouts, 4);
    SetCtrlInterrupt(mainPanel, MAIN_DISCONNECT, requestDisconnect, nullptr);
    showState();
}

void noteExchange(ViStatus status) {
    if (state == LinkState::Demo || state == LinkState::Lost) return;
    switch (KORVEL_StatusClass(status)) {
        case KORVEL_CLASS_SUCCESS:
            countWaitsFromTheirStart();
            enter(LinkState::Connected);
            break;
        case KORVEL_CLASS_TIMEOUT:
            countWaitsFromLastAnswer();
            enter(LinkState::NotResponding);
            break;
        case KORVEL_CLASS_ABORTED: lose(kByOperator); break;
        case KORVEL_CLASS_LINK_LOST: {
            char reason[256];
            lostLinkReason(status, reason, sizeof reason);
            lose(reason);
            break;
        }
        // A refused argument, the supply's own verdict, a reply the driver
        // could not convert, a lock another program holds: nothing about the
        // link itself.
        default: break;
    }
}

LinkState currentLinkState() { return state; }

bool linkUp() {
    if (disconnectRequested.load() && (state == LinkState::Connected || state == LinkState::NotResponding))
        lose(kByOperator);
    return state == LinkState::Connected || state == LinkState::NotResponding;
}

const char* notSentText() { return "Not sent: the link is lost"; }

void requestDisconnect(void*) {
    disconnectRequested.store(true);
    viTerminate(abortableSession.load(), VI_NULL, VI_NULL);
}

void disconnectLink() {
    if (state == LinkState::Connected || state == LinkState::NotResponding) lose(kByOperator);
}

bool reconnectLink() {
    if (state == LinkState::Demo) return false;
    abortableSession.store(VI_NULL);
    closeLiveSession();
    disconnectRequested.store(false);
    char resource[256];
    formatResourceName(resource, sizeof resource, interfaceType, gpibAddress, comPort, lanHost, lanPort);
    // No reset: the supply keeps what it was set to, and the panel reads it back.
    const ViStatus status = openLiveSession(resource, false);
    if (status < 0) {
        char description[256] = "";
        KORVEL_errorMessage(VI_NULL, status, description);
        char reason[300];
        std::snprintf(reason, sizeof reason, "reconnect failed: %s", description);
        lose(reason);
        return false;
    }
    linkOpened();
    enter(LinkState::Connected);
    showState();
    if (disconnectRequested.load()) {
        lose(kByOperator);
        return false;
    }
    return true;
}
