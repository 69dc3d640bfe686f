/*
 * Turns reply text into numbers and strings. The whole-number conversions share one parser that
 * wraps at 64 bits, and each narrows its result in its own way; reals are parsed in a fixed C
 * locale. strictReal checks the reply to its last byte before it writes a value, while the other
 * numeric conversions take a leading number and ignore what follows. The text functions copy up to
 * and including the NUL at reply.length, so the caller's buffer must have room for it.
 */
#include "convert.h"

#include <locale.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace korvel {

namespace {

// Created once, on first use, and shared by later calls; nothing may free it.
locale_t cLocale() {
    static const locale_t kLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return kLocale;
}

// The integer part of atoi/strtol in base 10, wrapping to 64 bits so that a
// long run of digits never overflows into undefined behaviour. `overflowed`
// tells whether the magnitude went beyond 64 bits.
bool leadingInteger(const char* p, long long* value, bool* overflowed = nullptr) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    unsigned long long magnitude = 0;
    bool beyond = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        const unsigned digit = static_cast<unsigned>(*p++ - '0');
        // Tests before multiplying whether magnitude * 10 + digit would pass 64 bits. The loop
        // goes on afterwards, since unsigned wrapping is defined and keeps the low bits.
        if (magnitude > (~0ull - digit) / 10u) beyond = true;
        magnitude = magnitude * 10u + digit;
    }
    *value = static_cast<long long>(negative ? (0ull - magnitude) : magnitude);
    if (overflowed != nullptr) *overflowed = beyond;
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Adds to *count instead of setting it, so strictReal can total the digits on both sides of the
// point: ".5" and "5." pass, "." does not.
const char* skipDigits(const char* p, const char* end, int* count) {
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
        ++p;
        ++*count;
    }
    return p;
}

}  // namespace

bool strictReal(const Reply& reply, ViReal64* value) {
    const char* p = reply.text;
    const char* end = reply.text + reply.length;
    // Without its line end the reply was cut short, whatever it holds.
    if (end > p && end[-1] == '\n') {
        --end;
        if (end > p && end[-1] == '\r') --end;
    } else if (end > p && end[-1] == '\r') {
        --end;
    } else {
        return false;
    }
    while (p < end && isBlank(*p)) ++p;
    while (end > p && isBlank(end[-1])) --end;
    const char* number = p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    int digits = 0;
    p = skipDigits(p, end, &digits);
    if (p < end && *p == '.') p = skipDigits(p + 1, end, &digits);
    if (digits == 0) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        int exponentDigits = 0;
        p = skipDigits(p, end, &exponentDigits);
        // An exponent mark needs digits, so "1e" and "1e+" are refused.
        if (exponentDigits == 0) return false;
    }
    // Anything else before the line end (a NUL byte included) is not part
    // of a number.
    if (p != end) return false;
    // The scan above has admitted decimal notation only, so forms strtod also accepts, such as
    // "inf" or "0x10", do not get this far.
    const ViReal64 parsed = strtod_l(number, nullptr, cLocale());
    // A number too large for a double, such as 1e999, comes back infinite.
    if (!std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

ViReal64 toReal(const char* reply) { return strtod_l(reply, nullptr, cLocale()); }

ViInt32 toInt32(const char* reply) {
    long long value = 0;
    if (!leadingInteger(reply, &value)) return 0;
    // Going through the unsigned type keeps the low 32 bits: 4294967297 gives 1, and -1 stays -1.
    return static_cast<ViInt32>(static_cast<ViUInt32>(value));
}

ViUInt16 toLow16(const char* reply) { return static_cast<ViUInt16>(static_cast<ViUInt32>(toInt32(reply)) & 0xFFFFu); }

ViUInt8 toRegister(const char* reply) {
    long long value = 0;
    bool overflowed = false;
    if (!leadingInteger(reply, &value, &overflowed)) return 0;
    // strtoul answers an out-of-range number, of either sign, with its
    // largest value, whose low byte is 0xFF.
    if (overflowed) return 0xFFu;
    // Keeps the low byte: "256" gives 0 and "-1" gives 255.
    return static_cast<ViUInt8>(static_cast<unsigned long long>(value) & 0xFFu);
}

bool scanInt(const char* reply, ViInt32* value) {
    long long parsed = 0;
    if (!leadingInteger(reply, &parsed)) return false;
    *value = static_cast<ViInt32>(static_cast<ViUInt32>(parsed));
    return true;
}

void copyText(const Reply& reply, ViChar* out) { std::memcpy(out, reply.text, reply.length + 1); }

void errorText(const Reply& reply, ViChar* out) {
    const char* comma = std::strchr(reply.text, ',');
    // Points at the closing NUL, so a reply without a comma yields an empty text.
    const char* start = reply.text + reply.length;
    if (comma != nullptr) {
        start = comma + 1;
        // A comma at the very end must not move the start past the NUL, or the length below would
        // wrap.
        if (*start != '\0') ++start;
    }
    std::memcpy(out, start, static_cast<std::size_t>(reply.text + reply.length - start) + 1);
}

void firmwareText(const Reply& reply, ViChar* out) {
    const char* firmware = reply.text;
    // Each round steps just past the next comma, so "A,B,C,D" leaves "D".
    for (int commas = 0; commas < 3 && firmware != nullptr; ++commas) {
        firmware = std::strchr(firmware, ',');
        if (firmware != nullptr) ++firmware;
    }
    if (firmware == nullptr) firmware = reply.text + reply.length;
    std::memcpy(out, firmware, static_cast<std::size_t>(reply.text + reply.length - firmware) + 1);
}

}  // namespace korvel
