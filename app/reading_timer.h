// The main panel's live readings: one instrument exchange per tick.
#ifndef DOVIRAZ_READING_TIMER_H
#define DOVIRAZ_READING_TIMER_H

// One tick against the live session.
void liveReadingTick();

#endif
