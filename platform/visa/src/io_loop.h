// The read and write rules, the same for every link.
#ifndef KVISA_IO_LOOP_H
#define KVISA_IO_LOOP_H

#include "kvisa.h"

namespace kvisa {

struct Session;

// Ends at the termination character (VI_SUCCESS_TERM_CHAR) where enabled, at
// `count` bytes (VI_SUCCESS_MAX_CNT), at a message end the link marks
// (VI_SUCCESS), or with an error; `ret` counts the bytes delivered in every case.
ViStatus readMessage(Session& s, ViByte* buf, ViUInt32 count, ViUInt32& ret);
// Sends all of `buf` (and the termination character where the serial END_OUT
// setting asks for it) within the session's timeout.
ViStatus writeMessage(Session& s, const ViByte* buf, ViUInt32 count, ViUInt32& ret);
void discardInput(Session& s, ViUInt16 mask);

}  // namespace kvisa

#endif
