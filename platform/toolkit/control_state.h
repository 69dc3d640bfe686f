// Values and looks of one control, kept in the Control record and shown on
// its widget. Programmatic changes here never emit commits.
#ifndef DOVIRAZ_TOOLKIT_CONTROL_STATE_H
#define DOVIRAZ_TOOLKIT_CONTROL_STATE_H

#include "panel_model.h"

#include <string>

namespace tk {

// Each returns 0 or a TK_ERR_* code.
int setNumber(Control& c, double value);  // numeric (clamped), ring, switch, lamp
int getNumber(const Control& c, double& value);
int setText(Control& c, const std::string& text);  // text boxes
int getText(const Control& c, std::string& text);

// Limits of a numeric entry; the value follows into the new range.
int setLimit(Control& c, bool upper, double limit);

// Refreshes the widget from the record (value, text, colours, arrows).
void showValue(Control& c);
void applyStyle(Control& c);

// What a text box shows for a text: no trailing line ends; one line in a
// single-line box.
std::string displayedText(const Control& c, const std::string& text);

int defaultColor(const Control& c, int attribute);

// Saturating conversions for the integer forms of values and attributes.
int toInt(double value);
short toShort(double value);
unsigned short toUShort(double value);

}  // namespace tk

#endif
