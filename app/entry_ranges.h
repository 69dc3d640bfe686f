// The ranges of the panels' value entries, taken from the driver's supply
// model with the ratings the main panel holds (maxVolt, maxCurr), so the
// front panel keeps no range of its own.
#ifndef DOVIRAZ_ENTRY_RANGES_H
#define DOVIRAZ_ENTRY_RANGES_H

struct EntryRange {
    double min;
    double max;
};

// The range of field `field` of the model's quantity `quantity` ("volt",
// "power-on", ...). The soft limits play no part: the supply judges them
// itself, and its verdict reaches the error box.
EntryRange entryRange(const char* quantity, int field = 0);

// Sets a numeric control's lower and upper end to that range.
void limitEntry(int panel, int control, const char* quantity, int field = 0);

#endif
