// Argument range checks offered to users of the library; no driver function
// calls them. Bounds are inclusive; a NaN is never in range.
#include "korvel.h"

namespace {
template <class T>
ViBoolean outside(T value, T min, T max) {
    return (value >= min && value <= max) ? VI_FALSE : VI_TRUE;
}
}  // namespace

extern "C" {
// clang-format off
ViBoolean KORVEL_invalidViBooleanRange(ViBoolean value) { return (value != VI_FALSE && value != VI_TRUE) ? VI_TRUE : VI_FALSE; }
ViBoolean KORVEL_invalidViInt16Range(ViInt16 value, ViInt16 min, ViInt16 max) { return outside(value, min, max); }
ViBoolean KORVEL_invalidViInt32Range(ViInt32 value, ViInt32 min, ViInt32 max) { return outside(value, min, max); }
ViBoolean KORVEL_invalidViUInt8Range(ViUInt8 value, ViUInt8 min, ViUInt8 max) { return outside(value, min, max); }
ViBoolean KORVEL_invalidViUInt16Range(ViUInt16 value, ViUInt16 min, ViUInt16 max) { return outside(value, min, max); }
ViBoolean KORVEL_invalidViUInt32Range(ViUInt32 value, ViUInt32 min, ViUInt32 max) { return outside(value, min, max); }
ViBoolean KORVEL_invalidViReal32Range(ViReal32 value, ViReal32 min, ViReal32 max) { return outside(value, min, max); }
ViBoolean KORVEL_invalidViReal64Range(ViReal64 value, ViReal64 min, ViReal64 max) { return outside(value, min, max); }
// clang-format on
}
