#ifndef KORVEL_POPUP_H
#define KORVEL_POPUP_H

namespace korvel {
// Shows a failure to the operator through the panel toolkit when the program
// runs one; otherwise writes it to standard error.
void showFailure(const char* title, const char* text);
}  // namespace korvel

#endif
