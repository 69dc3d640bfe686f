// The readable form of an 8-bit status register: "00", or "%02X - " and the
// names of the set bits.
#ifndef KORVEL_REGISTER_TEXT_H
#define KORVEL_REGISTER_TEXT_H

#include "kvisa_types.h"

namespace korvel {

struct NamedBit {
    ViUInt8 mask;
    const char* text;
};

// Lowest bit first, each ended by a row whose text is null.
extern const NamedBit kStatusByteBits[];
extern const NamedBit kStandardEventBits[];
extern const NamedBit kProtectionBits[];

// The longest text (every protection bit) and its NUL fit in 115 characters.
constexpr int kRegisterTextMax = 115;

void registerText(ViUInt8 value, const NamedBit* bits, ViChar* out);

}  // namespace korvel

#endif
