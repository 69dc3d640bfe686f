// Opening a dialog from a main-panel button: every opening loads the panel
// file afresh and shows it as a popup over the main panel.
#ifndef DOVIRAZ_DIALOG_OPENING_H
#define DOVIRAZ_DIALOG_OPENING_H

#include "dialog_buttons.h"
#include "toolkit.h"

#include <functional>
#include <initializer_list>

// Discards the panel of the last opening, loads `file` into `panel`, hides
// the arrows of the numeric `entries`, colours the `buttons`, lets `fill`
// set limits and values, then installs the panel as a popup. Without the
// file the operator is told `loadError` and -1 comes back; else 0.
int openDialog(int& panel, const char* file, const char* loadError, std::initializer_list<int> entries,
               std::initializer_list<ButtonColour> buttons, const std::function<void(int panel)>& fill);

// An entry whose committed value the dialog keeps until its OK or Start.
template <class Value>
int keepCommitted(int event, int panel, int control, Value* value) {
    if (event == EVENT_COMMIT) GetCtrlVal(panel, control, value);
    return 0;
}

#endif
