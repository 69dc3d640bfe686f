// Operator actions on the widgets turned into commits, timer ticks, and the
// window's close button.
#ifndef DOVIRAZ_TOOLKIT_PANEL_EVENTS_H
#define DOVIRAZ_TOOLKIT_PANEL_EVENTS_H

#include "panel_model.h"

namespace tk {

int loadPanelFile(int parentPanel, const char* fileName, int panelId);

void connectControl(Panel& panel, Control& control);
void watchWindow(Panel& panel);

// Starts or stops the real timer behind a timer control; none runs while the
// back end has no clock (tests fire ticks themselves).
void syncTimer(Control& control);

}  // namespace tk

#endif
