// The window's own sign that the program is waiting on something outside the
// toolkit (an instrument that does not answer): a text on a panel that counts
// the seconds, and a busy cursor. The window keeps it up to date by itself,
// since the program cannot while it waits.
#ifndef DOVIRAZ_TOOLKIT_WAIT_INDICATOR_H
#define DOVIRAZ_TOOLKIT_WAIT_INDICATOR_H

namespace tk {

// Window side, told by the hand-over: a callback of the program started,
// ended, or the program has just been back in the toolkit (so it is not
// waiting outside it).
void programCallbackStarted();
void programCallbackEnded();
void programLeftToolkit();

// Shows or hides the indicator by the time waited; `pastDelay` shows it
// whatever the time (for a back end without a clock).
void refreshWaitIndicator(bool pastDelay);
// Whether the program is in a callback and not inside a toolkit call.
bool programWaitingOutsideToolkit();

}  // namespace tk

#endif
