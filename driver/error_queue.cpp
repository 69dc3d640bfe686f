#include "error_queue.h"

#include <cstdio>
#include <cstring>

namespace korvel {

namespace {

// The supply quotes its error texts ('-222, "Data out of range"'); a person
// or a program wants the words.
void unquoted(const char* text, ViChar* out, std::size_t size) {
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        ++text;
        length -= 2;
    }
    std::snprintf(out, size, "%.*s", static_cast<int>(length), text);
}

}  // namespace

ViStatus drainErrorQueue(ViSession vi, KORVEL_ErrorEntry* entries, int capacity, int* total) {
    *total = 0;
    for (int i = 0; i < kMaxQueueReads; ++i) {
        ViInt32 code = 0;
        ViChar text[260] = {};
        const ViStatus status = KORVEL_errorQuery(vi, &code, text);
        if (status < 0) return status;
        if (code == 0) break;
        if (*total < capacity) {
            entries[*total].code = code;
            unquoted(text, entries[*total].text, sizeof entries[*total].text);
        }
        ++*total;
    }
    return VI_SUCCESS;
}

}  // namespace korvel
