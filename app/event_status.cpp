// The event status panel: six status registers as text, the protection mode
// in force, and the protection delay.
#include "app_state.h"
#include "callbacks.h"
#include "dialog_buttons.h"
#include "dialog_controls.h"
#include "dialog_event_status.h"
#include "dialog_opening.h"
#include "main_panel.h"
#include "timer_gate.h"
#include "toolkit.h"

namespace {

using RegisterQuery = ViStatus (*)(ViSession, ViUInt8*, ViChar[]);

struct RegisterBox {
    int control;
    RegisterQuery query;
};

const RegisterBox kRegisterBoxes[] = {
    {EVENT_STAND_EVENT, KORVEL_StandEventQuery}, {EVENT_STAND_EVENT_ENABLE, KORVEL_StandEventEnableQuery},
    {EVENT_PROT_EVENT, KORVEL_ProtEventQuery},   {EVENT_PROT_ENABLE, KORVEL_ProtEventEnableQuery},
    {EVENT_PROT_COND, KORVEL_ProtCondQuery},     {EVENT_SERVICE_REQ_ENABLE, KORVEL_ServiceReqEnableQuery},
};

constexpr unsigned char kFoldbackMode = 0x40;
constexpr unsigned char kConstantCurrent = 0x02;

// The button of the mode in force is green, the other two blue.
void showMode(int modeButton) {
    const auto face = [modeButton](int button) { return button == modeButton ? VAL_GREEN : VAL_BLUE; };
    colourButtons(eventPanel,
                  {{EVENT_NORMAL, face(EVENT_NORMAL)}, {EVENT_CURR, face(EVENT_CURR)}, {EVENT_VOLT, face(EVENT_VOLT)}});
}

// The protection enable values the mode commands leave: 0x42 voltage mode,
// 0x41 current mode, 0 normal mode.
int modeButtonFor(unsigned char protectionEnable) {
    if (!(protectionEnable & kFoldbackMode)) return EVENT_NORMAL;
    return (protectionEnable & kConstantCurrent) ? EVENT_VOLT : EVENT_CURR;
}

int selectMode(int modeButton, ViStatus (*command)(ViSession)) {
    TimerGate gate;
    // The colours follow the operator's choice whatever the supply answers.
    showMode(modeButton);
    if (!demoMode()) {
        command(instrSession);
        errorStatus();
    }
    eventUpdate();
    return 0;
}

// The service-request flag 0 leaves the service request enable register alone.
ViStatus voltMode(ViSession vi) { return KORVEL_VoltMode(vi, 0); }
ViStatus currMode(ViSession vi) { return KORVEL_CurrMode(vi, 0); }

}  // namespace

void eventUpdate() {
    for (const RegisterBox& box : kRegisterBoxes) {
        if (demoMode()) {
            ResetTextBox(eventPanel, box.control, "00");
            continue;
        }
        const ViStatus status = box.query(instrSession, &registerByte, textBuffer);
        ResetTextBox(eventPanel, box.control, status >= 0 ? textBuffer : " ");
        errorStatus();
    }
}

int EventEnable(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    if (openDialog(eventPanel, "EventStatus.uir", "Loading Event Status Panel", {}, {}, nullptr) < 0) return -1;
    if (demoMode()) {
        registerByte = 0;
    } else {
        // A failed query leaves the last register value this panel read.
        KORVEL_ProtEventEnableQuery(instrSession, &registerByte, textBuffer);
        errorStatus();
    }
    showMode(modeButtonFor(registerByte));
    eventUpdate();
    if (!demoMode()) {
        if (KORVEL_protDelayQuery(instrSession, &protDelayValue) < 0) protDelayValue = 0.0;
        errorStatus();
        SetCtrlVal(eventPanel, EVENT_PROT_DELAY, protDelayValue);
    }
    return 0;
}

int eventNorm(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? selectMode(EVENT_NORMAL, KORVEL_NormalMode) : 0;
}

int eventVolt(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? selectMode(EVENT_VOLT, voltMode) : 0;
}

int eventCurr(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? selectMode(EVENT_CURR, currMode) : 0;
}

int protDelay(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    GetCtrlVal(eventPanel, EVENT_PROT_DELAY, &protDelayValue);
    if (!demoMode()) {
        KORVEL_ConfigProtDelay(instrSession, protDelayValue);
        errorStatus();
    }
    return 0;
}

int eventQuit(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) RemovePopup(1);
    return 0;
}
