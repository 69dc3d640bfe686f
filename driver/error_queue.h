// Reading the supply's error queue until it is empty, bounded, for the
// checked setting, the "errors" reading and every client alike.
#ifndef KORVEL_ERROR_QUEUE_H
#define KORVEL_ERROR_QUEUE_H

#include "korvel.h"

namespace korvel {

// Far more than the supply's queue holds; a peer that never says "No error"
// must not keep a caller reading forever.
constexpr int kMaxQueueReads = KORVEL_MAX_QUEUE_ENTRIES;

// Reads entries until code 0 (or `maxReads` of them); the first `capacity`
// go to `entries` (text without quotes and line end). *total counts every
// entry read. Returns the first failing read's status.
ViStatus drainErrorQueue(ViSession vi, KORVEL_ErrorEntry* entries, int capacity, int* total,
                         int maxReads = kMaxQueueReads);

}  // namespace korvel

#endif
