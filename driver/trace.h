// The traffic trace's entry points for the transaction. Off, each costs one
// relaxed atomic load; the work lives out of line in trace.cpp.
#ifndef KORVEL_TRACE_H
#define KORVEL_TRACE_H

#include <atomic>
#include <cstddef>

#include "korvel.h"

namespace korvel {

extern std::atomic<bool> traceActive;

void recordTraffic(ViSession vi, ViInt32 direction, const char* bytes, std::size_t length, ViStatus status);

inline void traceSent(ViSession vi, const char* bytes, std::size_t length, ViStatus status) {
    if (traceActive.load(std::memory_order_relaxed)) recordTraffic(vi, KORVEL_TRACE_SENT, bytes, length, status);
}

inline void traceReceived(ViSession vi, const char* bytes, std::size_t length, ViStatus status) {
    if (traceActive.load(std::memory_order_relaxed)) recordTraffic(vi, KORVEL_TRACE_RECEIVED, bytes, length, status);
}

// Copies `bytes` into `out` with a calibration unlock line's argument
// replaced by "****"; returns the length written (at most `capacity`).
std::size_t maskedCopy(const char* bytes, std::size_t length, char* out, std::size_t capacity);

}  // namespace korvel

#endif
