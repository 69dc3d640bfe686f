/*
 * Loads a dialog panel, prepares it before it is shown, and keeps its handle in the caller's
 * variable.
 */
#include "dialog_opening.h"

#include "toolkit.h"

int openDialog(int& panel, const char* file, const char* loadError, std::initializer_list<int> entries,
               std::initializer_list<ButtonColour> buttons, const std::function<void(int panel)>& fill) {
    // The panel of the last opening is no longer needed.
    if (panel > 0) DiscardPanel(panel);
    // A failed load leaves a negative handle here, which the test above skips at the next opening.
    panel = LoadPanel(0, file, 1);
    if (panel < 0) {
        MessagePopup("Error", loadError);
        return -1;
    }
    for (int entry : entries) SetCtrlAttribute(panel, entry, ATTR_SHOW_INCDEC_ARROWS, 0);
    colourButtons(panel, buttons);
    if (fill) fill(panel);
    InstallPopup(panel);
    return 0;
}
