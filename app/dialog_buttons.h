// Button colours that show state: blue with a white label is idle, red or
// green with a black label is armed or in force.
#ifndef DOVIRAZ_DIALOG_BUTTONS_H
#define DOVIRAZ_DIALOG_BUTTONS_H

#include <initializer_list>

struct ButtonColour {
    int control;
    int face;  // 0xRRGGBB
};

// Sets every button's face first, then every label, each pass in the order
// given; a label is white on a blue face and black on any other.
void colourButtons(int panel, std::initializer_list<ButtonColour> buttons);

#endif
