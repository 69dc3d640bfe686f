// Status registers as value and readable text, the enable registers, the
// three operating modes and the regulation mode.
#include "korvel.h"
#include "register_text.h"
#include "transaction.h"

using namespace korvel;

namespace {

// Value and text come from one reply, so they cannot disagree. Both pointers must be valid, and
// text needs room for kRegisterTextMax characters.
ViStatus registerQuery(ViSession vi, const char* header, const NamedBit* bits, ViUInt8* value, ViChar* text) {
    return query(vi, line(header), [&](const Reply& reply) {
        *value = toRegister(reply.text);
        registerText(*value, bits, text);
    });
}

struct ModeSetting {
    ViInt16 foldback;
    ViUInt8 protectionEnable;
};

// Foldback and protection enable go together under one lock; the service
// request enable follows when asked for. Without it the protection enable's
// status is the result, warnings included.
ViStatus setMode(ViSession vi, ModeSetting mode, bool sendServiceRequest, ViUInt8 serviceRequest) {
    Sequence steps(vi);
    steps.call([&] { return KORVEL_ConfigFoldback(vi, mode.foldback); }).call([&] {
        return KORVEL_ConfigProtEventEnable(vi, mode.protectionEnable);
    });
    // Without this step no *SRE is sent, so the enable already in the supply stays as it was.
    if (sendServiceRequest) steps.call([&] { return KORVEL_ConfigSerReqEnable(vi, serviceRequest); });
    return steps.finish();
}

}  // namespace

extern "C" {

// clang-format off
ViStatus KORVEL_StatusByteQuery(ViSession vi, ViUInt8* v, ViChar t[]) { return registerQuery(vi, "*STB?", kStatusByteBits, v, t); }
ViStatus KORVEL_ServiceReqEnableQuery(ViSession vi, ViUInt8* v, ViChar t[]) { return registerQuery(vi, "*SRE?", kStatusByteBits, v, t); }
// IEEE 488.2 clears this register when *ESR? reads it, so a second call no longer shows the same
// events.
ViStatus KORVEL_StandEventQuery(ViSession vi, ViUInt8* v, ViChar t[]) { return registerQuery(vi, "*ESR?", kStandardEventBits, v, t); }
ViStatus KORVEL_StandEventEnableQuery(ViSession vi, ViUInt8* v, ViChar t[]) { return registerQuery(vi, "*ESE?", kStandardEventBits, v, t); }
ViStatus KORVEL_ProtEventQuery(ViSession vi, ViUInt8* v, ViChar t[]) { return registerQuery(vi, "STATUS:PROTECTION:EVENT?", kProtectionBits, v, t); }
ViStatus KORVEL_ProtEventEnableQuery(ViSession vi, ViUInt8* v, ViChar t[]) { return registerQuery(vi, "STATUS:PROTECTION:ENABLE?", kProtectionBits, v, t); }
ViStatus KORVEL_ProtCondQuery(ViSession vi, ViUInt8* v, ViChar t[]) { return registerQuery(vi, "STATUS:PROTECTION:CONDITION?", kProtectionBits, v, t); }
// clang-format on

// clang-format off
ViStatus KORVEL_ConfigProtEventEnable(ViSession vi, ViUInt8 mask) { return command(vi, line("STATUS:PROTECTION:ENABLE ").arg(2).integer(mask)); }
ViStatus KORVEL_ConfigStandEventEnable(ViSession vi, ViUInt8 mask) { return command(vi, line("*ESE ").arg(2).integer(mask)); }
ViStatus KORVEL_ConfigSerReqEnable(ViSession vi, ViUInt8 mask) { return command(vi, line("*SRE ").arg(2).integer(mask)); }
// clang-format on

// clang-format off
ViStatus KORVEL_VoltMode(ViSession vi, ViBoolean serviceRequest) { return setMode(vi, {2, 0x42}, serviceRequest != 0, 64); }
// 0x41 enables the Constant Voltage (0x01) and Foldback Mode (0x40) bits of kProtectionBits; the
// 0x42 of voltage mode has Constant Current (0x02) in place of the first. Each mode thus enables
// the event of the opposite regulation.
ViStatus KORVEL_CurrMode(ViSession vi, ViBoolean serviceRequest) { return setMode(vi, {1, 0x41}, serviceRequest != 0, 64); }
// Passes true with a mask of 0, so a service request enable left by an earlier mode is cleared;
// the other two modes write it only when the caller asks.
ViStatus KORVEL_NormalMode(ViSession vi) { return setMode(vi, {0, 0x00}, true, 0); }
// clang-format on

ViStatus KORVEL_ModeQuery(ViSession vi, ViInt16* regulationMode) {
    return Sequence(vi)
        .call([&] {
            ViUInt8 condition = 0;
            // The text is not used here, but the query writes it, so the buffer must hold the
            // longest one.
            char text[256];
            const ViStatus status = KORVEL_ProtCondQuery(vi, &condition, text);
            // A warning is positive and still comes with a reading, so only a negative status
            // gives -1. Condition 0x0A has bit 0x02 set and gives 1; 0x01 gives 0, and so does a
            // condition with neither regulation bit set.
            if (status < 0) {
                *regulationMode = -1;
            } else {
                *regulationMode = (condition & 0x02) != 0 ? 1 : 0;
            }
            return status;
        })
        .finish();
}

}  // extern "C"
