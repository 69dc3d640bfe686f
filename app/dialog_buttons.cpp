/*
 * Paints dialog buttons through toolkit attributes, deriving each label's colour from its face so
 * that callers choose only the face.
 */
#include "dialog_buttons.h"

#include "toolkit.h"

void colourButtons(int panel, std::initializer_list<ButtonColour> buttons) {
    for (const ButtonColour& b : buttons) SetCtrlAttribute(panel, b.control, ATTR_CMD_BUTTON_COLOR, b.face);
    for (const ButtonColour& b : buttons)
        SetCtrlAttribute(panel, b.control, ATTR_LABEL_COLOR, b.face == VAL_BLUE ? VAL_WHITE : VAL_BLACK);
}
