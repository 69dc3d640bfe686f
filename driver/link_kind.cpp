#include "link_kind.h"

#include <atomic>

#include "korvel.h"

namespace korvel {

namespace {
// Written only while a session is being opened; atomic so that a program
// that opens sessions on another thread reads a whole value.
std::atomic<ViInt16> currentKind{kLinkNone};
}  // namespace

ViInt16 linkKind() { return currentKind.load(std::memory_order_relaxed); }
void setLinkKind(ViInt16 kind) { currentKind.store(kind, std::memory_order_relaxed); }

}  // namespace korvel

extern "C" ViInt16 KORVEL_linkType(void) { return korvel::linkKind(); }
