// The event status panel: six status registers as text, the protection mode
// in force, and the protection delay.
#include "app_state.h"
#include "callbacks.h"
#include "dialog_buttons.h"
#include "dialog_controls.h"
#include "dialog_event_status.h"
#include "dialog_opening.h"
#include "timer_gate.h"
#include "toolkit.h"

namespace {

struct RegisterBox {
    int control;
    StatusRegister which;
};

const RegisterBox kRegisterBoxes[] = {
    {EVENT_STAND_EVENT, StatusRegister::StandardEvent},
    {EVENT_STAND_EVENT_ENABLE, StatusRegister::StandardEventEnable},
    {EVENT_PROT_EVENT, StatusRegister::ProtectionEvent},
    {EVENT_PROT_ENABLE, StatusRegister::ProtectionEnable},
    {EVENT_PROT_COND, StatusRegister::ProtectionCondition},
    {EVENT_SERVICE_REQ_ENABLE, StatusRegister::ServiceRequestEnable},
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

int selectMode(int modeButton, ProtectionMode mode) {
    TimerGate gate;
    // The colours follow the operator's choice whatever the supply answers.
    showMode(modeButton);
    supply().selectProtectionMode(mode);
    eventUpdate();
    return 0;
}

}  // namespace

void eventUpdate() {
    for (const RegisterBox& box : kRegisterBoxes) {
        char text[512] = "";
        const ViStatus status = supply().statusRegister(box.which, &registerByte, text);
        ResetTextBox(eventPanel, box.control, status >= 0 ? text : " ");
    }
}

int EventEnable(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    if (openDialog(eventPanel, "EventStatus.uir", "Loading Event Status Panel", {}, {}, nullptr) < 0) return -1;
    // A failed query leaves the last register value this panel read.
    supply().protectionEnable(&registerByte);
    showMode(modeButtonFor(registerByte));
    eventUpdate();
    if (supply().protectionDelay(&protDelayValue)) SetCtrlVal(eventPanel, EVENT_PROT_DELAY, protDelayValue);
    return 0;
}

int eventNorm(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? selectMode(EVENT_NORMAL, ProtectionMode::Normal) : 0;
}

int eventVolt(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? selectMode(EVENT_VOLT, ProtectionMode::Voltage) : 0;
}

int eventCurr(int, int, int event, void*, int, int) {
    return event == EVENT_COMMIT ? selectMode(EVENT_CURR, ProtectionMode::Current) : 0;
}

int protDelay(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    GetCtrlVal(eventPanel, EVENT_PROT_DELAY, &protDelayValue);
    supply().setProtectionDelay(protDelayValue);
    return 0;
}

int eventQuit(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) RemovePopup(1);
    return 0;
}
