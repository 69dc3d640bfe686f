// The driver's reply conversions on whatever an instrument (or a line that
// corrupts its replies) may send: at most 256 bytes, NUL stored after them,
// NUL bytes inside included. Outputs go to heap buffers of exactly the size
// the driver's callers promise, so a conversion that writes one byte too far
// stops here instead of in someone's stack.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "convert.h"
#include "register_text.h"

using namespace korvel;

namespace {

// Buffer sizes the driver's documentation asks callers for.
constexpr size_t kIdentificationSize = 257;
constexpr size_t kErrorTextSize = 256;
constexpr size_t kRevisionSize = 256;

void check(bool ok) {
    if (!ok) std::abort();
}

// `out` is NUL-terminated inside its buffer and, as a C string, is a tail of
// the reply's text (the conversions never start past the first NUL with
// anything but the empty text).
void checkTail(const Reply& reply, const char* out, size_t size) {
    check(std::memchr(out, '\0', size) != nullptr);
    const size_t length = std::strlen(out);
    const size_t textLength = std::strlen(reply.text);
    check(length <= textLength);
    check(std::strcmp(out, reply.text + textLength - length) == 0);
}

void checkRegisterText(ViUInt8 value, const NamedBit* bits) {
    auto out = std::make_unique<char[]>(kRegisterTextMax);
    registerText(value, bits, out.get());
    check(std::memchr(out.get(), '\0', kRegisterTextMax) != nullptr);
    if (value == 0) {
        check(std::strcmp(out.get(), "00") == 0);
        return;
    }
    check(std::strtoul(out.get(), nullptr, 16) == value);
    const size_t length = std::strlen(out.get());
    check(length >= 5 && std::memcmp(out.get() + 2, " - ", 3) == 0);
    // No name leaves its ", " behind (a set bit without a name adds nothing,
    // so "40 - " is a complete text).
    check(length < 2 || std::memcmp(out.get() + length - 2, ", ", 2) != 0);
    // Every named bit that is set is named, and no other.
    for (const NamedBit* bit = bits; bit->text != nullptr; ++bit) {
        // The last name appears without its ", ".
        const size_t nameLength = std::strcspn(bit->text, ",");
        const bool named =
            std::strstr(out.get() + 5, bit->text) != nullptr ||
            (length >= nameLength && std::memcmp(out.get() + length - nameLength, bit->text, nameLength) == 0);
        check(named == ((value & bit->mask) != 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reply reply;
    if (size > kReplyMax) size = kReplyMax;
    std::memcpy(reply.text, data, size);
    reply.text[size] = '\0';
    reply.length = static_cast<ViUInt32>(size);

    (void)toReal(reply.text);
    const ViInt32 asInt = toInt32(reply.text);
    check(toLow16(reply.text) == (static_cast<ViUInt32>(asInt) & 0xFFFFu));

    ViInt32 scanned = 0x5A5A5A5A;
    if (scanInt(reply.text, &scanned)) {
        check(scanned == asInt);
    } else {
        check(scanned == 0x5A5A5A5A && asInt == 0);
    }

    // toRegister is strtoul's low byte, out-of-range answers included.
    const ViUInt8 reg = toRegister(reply.text);
    check(reg == (std::strtoul(reply.text, nullptr, 10) & 0xFFu));

    auto identification = std::make_unique<char[]>(kIdentificationSize);
    copyText(reply, identification.get());
    check(std::memcmp(identification.get(), reply.text, reply.length + 1) == 0);

    auto error = std::make_unique<char[]>(kErrorTextSize);
    errorText(reply, error.get());
    checkTail(reply, error.get(), kErrorTextSize);

    auto revision = std::make_unique<char[]>(kRevisionSize);
    firmwareText(reply, revision.get());
    checkTail(reply, revision.get(), kRevisionSize);

    checkRegisterText(reg, kStatusByteBits);
    checkRegisterText(reg, kStandardEventBits);
    checkRegisterText(reg, kProtectionBits);
    if (size > 0) checkRegisterText(data[0], kProtectionBits);
    return 0;
}
