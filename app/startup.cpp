#include "startup.h"

#include "app_state.h"
#include "callbacks.h"
#include "interface_panel.h"
#include "korvel.h"
#include "link_state.h"
#include "main_panel.h"
#include "resource_name.h"
#include "toolkit.h"
#include "update_batch.h"
#include "usage.h"

#include <cstddef>
#include <cstdio>

namespace {

// Which inputs of the interface panel belong to each choice; the others are
// greyed out (1).
struct InputDimming {
    int gpibAddress, comPort, lanPort, lanHost;
};

InputDimming dimmingFor(int choice) {
    switch (choice) {
        case CHOICE_GPIB: return {0, 1, 1, 1};
        case CHOICE_SERIAL: return {1, 0, 1, 1};
        case CHOICE_LAN: return {1, 1, 0, 0};
        default: return {1, 1, 1, 1};
    }
}

// The interface panel must have every input userOk reads and a control that
// calls userOk: without the choice the program would fall silently into
// demonstration mode, without an OK it would wait for ever. Says on standard
// error what is missing, as the toolkit does for a file it cannot load.
bool interfacePanelUsable(int panel) {
    const struct {
        int control;
        const char* what;
    } numbers[] = {
        {USERIF_CHOICE, "interface choice"},
        {USERIF_GPIB_ADDRESS, "GPIB address"},
        {USERIF_LAN_PORT, "LAN port"},
        {USERIF_COM_PORT, "serial port number"},
    };
    int number = 0;
    char line[sizeof lanHost];
    for (const auto& n : numbers) {
        if (GetCtrlVal(panel, n.control, &number) < 0) {
            std::fprintf(stderr, "UserIF.uir: no numeric control %d (%s)\n", n.control, n.what);
            return false;
        }
    }
    if (GetTextBoxLine(panel, USERIF_LAN_HOST, 0, line) < 0) {
        std::fprintf(stderr, "UserIF.uir: no text box %d (LAN host)\n", USERIF_LAN_HOST);
        return false;
    }
    if (TkCtrlWithCallback(panel, "userOk") < 0) {
        std::fputs("UserIF.uir: no control calls userOk, so the choice could never be confirmed\n", stderr);
        return false;
    }
    return true;
}

// The GPIB choice's resource names board 0.
constexpr ViInt16 kGpibBoard = 0;

// Shows on the interface panel what the GPIB choice would open through: the
// adapter and where its setting came from, or why there is none and what to
// set. A panel file without the box simply shows nothing.
void showGpibBoard(int panel) {
    char info[256];
    const ViStatus status = KORVEL_GpibBoardInfo(kGpibBoard, info);
    char line[sizeof info + 32];
    if (status >= 0)
        std::snprintf(line, sizeof line, "GPIB board %d: %s", kGpibBoard, info);
    else
        std::snprintf(line, sizeof line, "%s", info);
    ResetTextBox(panel, USERIF_GPIB_BOARD, line);
}

// Why a GPIB open failed, in words the operator can act on: the board's own
// explanation when it cannot be used at all, else which adapter was tried
// and what the I/O layer said of the failure.
void gpibFailureReason(ViStatus status, char* out, std::size_t size) {
    char info[256];
    if (KORVEL_GpibBoardInfo(kGpibBoard, info) < 0) {
        std::snprintf(out, size, "%s", info);
        return;
    }
    char why[256] = "";
    KORVEL_errorMessage(VI_NULL, status, why);
    std::snprintf(out, size, "GPIB board %d is %s: %s", kGpibBoard, info, why);
}

// Opens the supply the operator chose. False (after telling the operator)
// when the supply cannot be opened.
bool openChosen() {
    char resource[256];
    formatResourceName(resource, sizeof resource, interfaceType, gpibAddress, comPort, lanHost, lanPort);
    const ViStatus status = openChosenSupply(resource);
    if (status >= 0) return true;
    char message[512];
    const int used = std::snprintf(message, sizeof message, "Initializing KORVEL Session/Instrument - %08X",
                                   static_cast<unsigned>(status));
    // A status code alone does not tell the operator that no adapter is
    // configured, or which one did not answer: a second line does.
    if (interfaceType == CHOICE_GPIB && used > 0 && static_cast<std::size_t>(used) + 1 < sizeof message) {
        message[used] = '\n';
        gpibFailureReason(status, message + used + 1, sizeof message - static_cast<std::size_t>(used) - 1);
    }
    MessagePopup("Error", message);
    return false;
}

}  // namespace

int dovirazMain(int argc, char* argv[]) {
    if (wantsUsage(argc, argv)) {
        printUsage(stdout, argc > 0 && argv[0] ? argv[0] : "doviraz");
        return 0;
    }
    if (InitCVIRTEEx(0, argv, 0) == 0) return -1;
    registerAppCallbacks();
    // The driver's failure to open a session, in the popup the operator knows.
    KORVEL_SetOpenFailureHandler(
        [](ViConstString, ViStatus, ViConstString message, void*) { MessagePopup("KORVEL Error", message); }, nullptr);

    userIFPanel = LoadPanel(0, "UserIF.uir", 1);
    if (userIFPanel < 0 || !interfacePanelUsable(userIFPanel)) {
        MessagePopup("Error", "Loading Instrument Interface Panel");
        return -1;
    }
    {
        // Nothing is on screen yet: the set-up reaches the window with the
        // call that shows the panel, not one wait per write.
        UpdateBatch setUp;
        SetCtrlAttribute(userIFPanel, USERIF_CHOICE, ATTR_TEXT_BGCOLOR, VAL_RED);
        SetCtrlAttribute(userIFPanel, USERIF_SPARE, ATTR_CTRL_TAB_POSITION, 0);
        showGpibBoard(userIFPanel);
    }
    InstallPopup(userIFPanel);
    RunUserInterface();

    if (!openChosen()) return -1;

    mainPanel = LoadPanel(0, "DOVIRAZ.uir", 1);
    if (mainPanel < 0) {
        // Nothing else will ever use the session; give the supply back now
        // rather than leaving it to the end of the process.
        supply().close();
        return -1;
    }
    {
        // The panel is hidden until shown: its exchanges with the supply
        // delay nothing on screen, so its writes may wait for the show.
        UpdateBatch setUp;
        populateMainPanel();
        prepareLinkControls();
    }
    DisplayPanel(mainPanel);
    RunUserInterface();
    return 0;
}

int userIF(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(panel, USERIF_CHOICE, &interfaceType);
    const InputDimming dim = dimmingFor(interfaceType);
    SetCtrlAttribute(panel, USERIF_GPIB_ADDRESS, ATTR_DIMMED, dim.gpibAddress);
    SetCtrlAttribute(panel, USERIF_COM_PORT, ATTR_DIMMED, dim.comPort);
    SetCtrlAttribute(panel, USERIF_LAN_PORT, ATTR_DIMMED, dim.lanPort);
    SetCtrlAttribute(panel, USERIF_LAN_HOST, ATTR_DIMMED, dim.lanHost);
    return 0;
}

int userOk(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // Every input is recorded whatever the choice; only the chosen link's
    // inputs go into the resource name.
    GetCtrlVal(panel, USERIF_CHOICE, &interfaceType);
    GetCtrlVal(panel, USERIF_GPIB_ADDRESS, &gpibAddress);
    GetCtrlVal(panel, USERIF_COM_PORT, &comPort);
    GetCtrlVal(panel, USERIF_LAN_PORT, &lanPort);
    GetTextBoxLine(panel, USERIF_LAN_HOST, 0, lanHost);
    RemovePopup(0);
    QuitUserInterface(0);
    return 0;
}

int Quit(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // Never resumed: no tick may reach the session while or after it closes.
    SuspendTimerCallbacks();
    QuitUserInterface(0);
    supply().close();
    if (interfaceType == CHOICE_SERIAL) CloseCom(comPort);
    return 0;
}
