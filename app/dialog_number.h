// Reading a number the operator typed as free text.
#ifndef DOVIRAZ_DIALOG_NUMBER_H
#define DOVIRAZ_DIALOG_NUMBER_H

// The longest decimal number at the start of `text` after leading blanks,
// read the same whatever the user's locale (the point is the decimal
// separator). 0.0 when there is none, or when it is not a finite value: an
// infinity or a NaN must never be sent to the supply as a level.
double leadingDecimal(const char* text);

#endif
