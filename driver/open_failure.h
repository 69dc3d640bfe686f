// Tells the program that KORVEL_init could not open the I/O layer or the
// resource, through the handler it installed (standard error without one).
#ifndef KORVEL_OPEN_FAILURE_H
#define KORVEL_OPEN_FAILURE_H

#include "kvisa_types.h"

namespace korvel {
void reportOpenFailure(const char* operation, ViStatus status);
}  // namespace korvel

#endif
