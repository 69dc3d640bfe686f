#ifndef KVISA_STATUS_DESC_H
#define KVISA_STATUS_DESC_H

#include "kvisa.h"

namespace kvisa {

// Writes the description (at most 255 characters and a NUL) into `desc`;
// VI_SUCCESS for a known code, VI_WARN_UNKNOWN_STATUS otherwise.
ViStatus describeStatus(ViStatus status, ViChar desc[]);

}  // namespace kvisa

#endif
