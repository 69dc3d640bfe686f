#include "command_outcome.h"

#include "app_state.h"
#include "link_state.h"
#include "live_session.h"
#include "main_panel_controls.h"
#include "toolkit.h"

namespace {

// A text box's content after a query that failed.
constexpr const char* kNoReply = " ";

void showQueryText(int control, ViStatus status, const char* text) {
    ResetTextBox(mainPanel, control, status < 0 ? kNoReply : text);
}

}  // namespace

// Every command is followed by this, so a command the lost link kept from
// the supply says so here.
int errorStatus() {
    if (!linkUp()) {
        ResetTextBox(mainPanel, MAIN_ERROR, notSentText());
        return 0;
    }
    char text[512] = "";
    if (measurementsOn == 1) {
        const ViStatus status = KORVEL_StatusByteQuery(liveSession(), &statusByte, text);
        noteExchange(status);
        showQueryText(MAIN_STATUS_BYTE, status, text);
        if (!linkUp()) {
            ResetTextBox(mainPanel, MAIN_ERROR, notSentText());
            return 0;
        }
    }
    const ViStatus status = KORVEL_errorQuery(liveSession(), &errorCode, text);
    noteExchange(status);
    showQueryText(MAIN_ERROR, status, text);
    return 0;
}
