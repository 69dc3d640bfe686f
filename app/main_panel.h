// The main panel: its population at start-up from the supply, live or the
// demonstration.
#ifndef DOVIRAZ_MAIN_PANEL_H
#define DOVIRAZ_MAIN_PANEL_H

#include "main_panel_controls.h"

// Fills the freshly loaded main panel.
void populateMainPanel();

// After a reconnect: the settings, output state and averaging read back as
// the population reads them.
void refillFromSupply();

// Sets one button armed or active (colour, black label).
void setButtonArmed(int panel, int control, int colour);

#endif
