// Bounded copies of text into caller buffers at the C interface.
#ifndef DOVIRAZ_TOOLKIT_TEXT_COPY_H
#define DOVIRAZ_TOOLKIT_TEXT_COPY_H

#include <cstring>
#include <string>

namespace tk {

// Copies at most size-1 bytes and a NUL. A cut never splits a UTF-8
// sequence, so the caller never holds half a character.
inline void copyBounded(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    size_t n = text.size();
    if (n > static_cast<size_t>(size - 1)) {
        n = static_cast<size_t>(size - 1);
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace tk

#endif
