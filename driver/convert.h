// Reply conversions, each written once. All follow the C locale whatever the
// process locale is.
#ifndef KORVEL_CONVERT_H
#define KORVEL_CONVERT_H

#include "kvisa_types.h"

namespace korvel {

// Reply buffer: at most 256 bytes read, NUL stored right after them.
constexpr ViUInt32 kReplyMax = 256;
struct Reply {
    char text[kReplyMax + 1] = {};
    ViUInt32 length = 0;
};

// As atof: leading blanks, sign, digits, point, exponent; no number gives 0.
ViReal64 toReal(const char* reply);
// A reading as a client may trust it: true, and `value` set, only when the
// reply is one finite decimal number (blanks around it allowed) followed by
// its line end and nothing else. An empty reply, bytes that are no number,
// a number with anything glued on ("12.5abc"), NaN, an infinity or a number
// beyond the range of a double leave `value` alone and give false.
bool strictReal(const Reply& reply, ViReal64* value);
// As atoi: no number gives 0. Values beyond 32 bits keep their low 32 bits.
ViInt32 toInt32(const char* reply);
// atoi, then the low 16 bits.
ViUInt16 toLow16(const char* reply);
// As strtoul in base 10, then the low 8 bits.
ViUInt8 toRegister(const char* reply);
// As the "%d" of formatted input: true and the number when the reply begins
// (after blanks) with one; false leaves `value` alone.
bool scanInt(const char* reply, ViInt32* value);
// Copies the whole reply (line end included) and its NUL.
void copyText(const Reply& reply, ViChar* out);
// The text of a "SYSTEM:ERROR?" reply: what follows the first comma and the
// character after it ("0, No Error" gives "No Error"); empty without a comma.
void errorText(const Reply& reply, ViChar* out);
// The firmware revision of an "*IDN?" reply: what follows the third comma,
// leading blank included; empty with fewer than three commas.
void firmwareText(const Reply& reply, ViChar* out);

}  // namespace korvel

#endif
