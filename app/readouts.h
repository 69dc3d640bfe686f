// The main panel's live readouts (measured voltage, measured current, the
// CV and CC lamps) and whether each still tells the present: a readout whose
// last read failed, or every readout while the supply does not answer, is
// greyed (the control's disabled state) and a line under them says how old
// the value it holds is. Each comes back with its own next good read.
#ifndef DOVIRAZ_READOUTS_H
#define DOVIRAZ_READOUTS_H

#include <cstddef>

enum class Readout {
    Voltage,
    Current,
    Mode  // the two lamps
};

// Start-up and Reconnect: nothing held, nothing greyed.
void resetReadouts();

// A good reading of voltage or current, shown and fresh.
void showReading(Readout readout, double value);
// The regulation mode read well: the lamps lit as it says, fresh.
void showModeLamps(bool constantCurrent);
// A read that failed or gave no number: a reading box shows the failure text
// "0.0", greyed; the lamps keep their state, greyed.
void showFailedRead(Readout readout);
// The supply stopped answering: every readout is greyed until its own next
// good read.
void holdReadouts();
// Applies the greying and the age line; called once per tick (cheap when
// nothing changed).
void refreshReadouts();

// After another hand changed the readouts' greying: the next refresh sets
// it again from what is held.
void forgetShownDims();

bool readoutHeld(Readout readout);

// "12.50"; a value beyond eight digits before the point as "1.0e308", so a
// huge reading fits its box.
void formatReading(double value, char* out, std::size_t size);

#endif
