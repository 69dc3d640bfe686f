// The numbers of the VXI-11 protocol (program, procedure, flag, reason and
// error codes) and their meaning to a VISA caller.
#ifndef KVISA_VXI11_PROTOCOL_H
#define KVISA_VXI11_PROTOCOL_H

#include <cstdint>

#include "kvisa.h"

namespace kvisa::vxi11 {

constexpr uint32_t kPortmapProgram = 100000;
constexpr uint32_t kPortmapVersion = 2;
constexpr uint32_t kPortmapGetPort = 3;
constexpr uint32_t kProtocolTcp = 6;
constexpr uint16_t kPortmapPort = 111;

constexpr uint32_t kCoreProgram = 0x0607AF;
constexpr uint32_t kAsyncProgram = 0x0607B0;
constexpr uint32_t kVersion = 1;

constexpr uint32_t kDeviceAbort = 1;  // on the abort channel
constexpr uint32_t kCreateLink = 10;
constexpr uint32_t kDeviceWrite = 11;
constexpr uint32_t kDeviceRead = 12;
constexpr uint32_t kDeviceReadStb = 13;
constexpr uint32_t kDeviceTrigger = 14;
constexpr uint32_t kDeviceClear = 15;
constexpr uint32_t kDeviceLock = 18;
constexpr uint32_t kDeviceUnlock = 19;
constexpr uint32_t kDestroyLink = 23;

constexpr uint32_t kFlagWaitLock = 1;
constexpr uint32_t kFlagEnd = 8;
constexpr uint32_t kFlagTermCharSet = 128;

constexpr uint32_t kReasonRequestCount = 1;
constexpr uint32_t kReasonTermChar = 2;
constexpr uint32_t kReasonEnd = 4;

constexpr uint32_t kErrorNone = 0;
constexpr uint32_t kErrorInvalidLink = 4;
constexpr uint32_t kErrorNotSupported = 8;
constexpr uint32_t kErrorLocked = 11;
constexpr uint32_t kErrorNoLock = 12;
constexpr uint32_t kErrorTimeout = 15;
constexpr uint32_t kErrorIo = 17;
constexpr uint32_t kErrorAbort = 23;

inline ViStatus statusOf(uint32_t error) {
    switch (error) {
        case kErrorNone: return VI_SUCCESS;
        // The server no longer knows our link (restarted, or it dropped us).
        case kErrorInvalidLink: return VI_ERROR_CONN_LOST;
        case kErrorNotSupported: return VI_ERROR_NSUP_OPER;
        case kErrorLocked: return VI_ERROR_RSRC_LOCKED;
        case kErrorNoLock: return VI_ERROR_SESN_NLOCKED;
        case kErrorTimeout: return VI_ERROR_TMO;
        case kErrorAbort: return VI_ERROR_ABORT;
        default: return VI_ERROR_IO;
    }
}

}  // namespace kvisa::vxi11

#endif
