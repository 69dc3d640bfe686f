// Where a dialog opens: centred over the window the operator is looking at.
#ifndef DOVIRAZ_TOOLKIT_DIALOG_PLACEMENT_H
#define DOVIRAZ_TOOLKIT_DIALOG_PLACEMENT_H

class QWidget;

namespace tk {

// The window a dialog should appear over: top popup, else the last
// displayed panel; null when none is visible.
QWidget* dialogAnchor();
void placeOver(QWidget* dialog, QWidget* anchor);

}  // namespace tk

#endif
