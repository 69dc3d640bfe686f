// Reading a quantity by name: its row's reader, the text a person reads and
// the numbers a program takes.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "quantity_table.h"

namespace korvel {

// std::to_chars without a precision writes the shortest digits that read back as the same double,
// so 0.1 gives 0.1 and not 0.100000. It adds no NUL, hence the length in the format.
void shortestReal(double value, char* out, std::size_t size) {
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const std::size_t length = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - digits) : 0;
    std::snprintf(out, size, "%.*s", static_cast<int>(length), digits);
}

// Text that does not fit is cut, not refused as in LineBuilder. length_ stays at or below kTextMax
// - 1, so room cannot wrap.
void Reading::append(const char* piece) {
    const std::size_t room = kTextMax - 1 - length_;
    const std::size_t count = std::min(std::strlen(piece), room);
    std::memcpy(text_ + length_, piece, count);
    length_ += count;
    text_[length_] = '\0';
}

// Line ends are dropped from the tail only: a reply "OK\r\n" is added as OK.
void Reading::appendReply(const char* reply) {
    std::size_t length = std::strlen(reply);
    while (length > 0 && (reply[length - 1] == '\r' || reply[length - 1] == '\n')) --length;
    char piece[kTextMax];
    std::snprintf(piece, sizeof piece, "%.*s", static_cast<int>(length), reply);
    append(piece);
}

void Reading::appendNumber(double value) {
    char piece[64];
    shortestReal(value, piece, sizeof piece);
    append(piece);
}

void Reading::appendWhole(long value) {
    char piece[32];
    std::snprintf(piece, sizeof piece, "%ld", value);
    append(piece);
}

}  // namespace korvel

extern "C" ViStatus KORVEL_GetQuantity(ViSession vi, ViConstString name, ViChar text[], ViInt32 textSize,
                                       ViReal64 values[], ViInt32 valueCapacity, ViInt32* valueCount) {
    const korvel::QuantityRow* row = korvel::findRow(name);
    // A row without a reader, such as trigger, gives the same status as an unknown name.
    if (row == nullptr || row->get == nullptr) return VI_ERROR_INV_PARAMETER;
    korvel::Reading reading;
    const ViStatus status = row->get(vi, reading);
    // The caller's buffers are written only after this check, so a failed read leaves them as they
    // were. Positive statuses pass and are returned at the end.
    if (status < 0) return status;
    if (text != nullptr && textSize > 0) std::snprintf(text, static_cast<std::size_t>(textSize), "%s", reading.text());
    // With values null the count is 0, even if the reading holds numbers.
    const int count = values == nullptr ? 0 : std::min<int>(reading.count(), valueCapacity);
    for (int i = 0; i < count; ++i) values[i] = reading.values()[i];
    if (valueCount != nullptr) *valueCount = count;
    return status;
}
