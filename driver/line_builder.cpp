/*
 * Gathers the pieces of a command through one bounds check in append(), which the other piece
 * methods reach directly or through text(). The first failure stores the current argument
 * position, and nothing is added after it, so a chain of calls needs no checks in between.
 * finish() turns the stored position into a status, and the line may be sent only when that status
 * is VI_SUCCESS.
 */
#include "line_builder.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "korvel.h"

namespace korvel {

LineBuilder::LineBuilder(std::size_t capacity) : capacity_(capacity <= kLong ? capacity : kLong) { buffer_[0] = '\0'; }

void LineBuilder::fail() {
    if (failedPosition_ == 0) failedPosition_ = position_;
}

// length_ never passes capacity_, so the subtraction cannot wrap. With capacity 80 and length 78,
// one more character fits and two fail.
void LineBuilder::append(const char* piece, std::size_t count) {
    if (failedPosition_ != 0) return;
    // One byte stays for the NUL.
    if (count >= capacity_ - length_) {
        fail();
        return;
    }
    std::memcpy(buffer_ + length_, piece, count);
    length_ += count;
    buffer_[length_] = '\0';
}

LineBuilder& LineBuilder::text(const char* fixed) {
    append(fixed, std::strlen(fixed));
    return *this;
}

LineBuilder& LineBuilder::arg(int position) {
    position_ = position;
    return *this;
}

LineBuilder& LineBuilder::callerText(const char* value) {
    if (value == nullptr) {
        fail();
        return *this;
    }
    for (const char* p = value; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ';' || c < 0x20 || c == 0x7F) {
            fail();
            return *this;
        }
    }
    return text(value);
}

LineBuilder& LineBuilder::real(double value) {
    if (!std::isfinite(value)) {
        fail();
        return *this;
    }
    // std::to_chars never consults the locale, so a decimal comma cannot
    // reach the instrument; with precision 6 it writes what "%f" writes.
    char digits[400];
    // The largest finite double has 309 digits before the point, so 400 bytes also hold the sign,
    // the point and six decimals.
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) {
        fail();
        return *this;
    }
    append(digits, static_cast<std::size_t>(result.ptr - digits));
    return *this;
}

LineBuilder& LineBuilder::integer(long value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    append(digits, static_cast<std::size_t>(result.ptr - digits));
    return *this;
}

ViStatus LineBuilder::finish(const char* terminator) {
    if (!finished_) text(terminator);
    finished_ = true;
    if (failedPosition_ == 0) return VI_SUCCESS;
    // Position 3 gives VI_ERROR_PARAMETER1 + 2; the clamp keeps the result within eight
    // consecutive parameter codes.
    const int n = failedPosition_ < 1 ? 1 : (failedPosition_ > 8 ? 8 : failedPosition_);
    return static_cast<ViStatus>(VI_ERROR_PARAMETER1 + (n - 1));
}

}  // namespace korvel
