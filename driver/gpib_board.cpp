// KORVEL_GpibBoardInfo: what the I/O layer says about a GPIB board, for a
// front panel that offers the GPIB choice.
#include "korvel.h"

extern "C" ViStatus KORVEL_GpibBoardInfo(ViInt16 board, ViChar info[256]) {
    if (info == nullptr) return VI_ERROR_PARAMETER2;
    if (board < 0) {
        info[0] = '\0';
        return VI_ERROR_PARAMETER1;
    }
    return kvGpibBoardInfo(static_cast<ViUInt16>(board), info, 256);
}
