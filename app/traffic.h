// The instrument traffic view: every line the driver sends and every reply
// it reads, live, from the driver's trace.
#ifndef DOVIRAZ_TRAFFIC_H
#define DOVIRAZ_TRAFFIC_H

#include <cstddef>

// Records kept in memory (the oldest are forgotten beyond it) and records
// shown in the view at once (the newest, on top).
constexpr std::size_t kTrafficKept = 10000;
constexpr std::size_t kTrafficShown = 1000;

// Traffic.uir control ids.
enum TrafficControl {
    TRAFFIC_RECORDS = 2,
    TRAFFIC_FILTER = 3,
    TRAFFIC_SHOWN = 4,
    TRAFFIC_PAUSE = 5,
    TRAFFIC_SAVE = 6,
    TRAFFIC_CLEAR = 7,
    TRAFFIC_CLOSE = 8,
    TRAFFIC_COUNT = 9,
    TRAFFIC_TIMER = 10,
};

extern int trafficPanel;

// Stops recording and forgets every record (tests that run the program
// more than once in one process).
void resetTraffic();

#endif
