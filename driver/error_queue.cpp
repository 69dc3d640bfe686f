#include "error_queue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "transaction.h"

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

ViStatus drainErrorQueue(ViSession vi, KORVEL_ErrorEntry* entries, int capacity, int* total, int maxReads) {
    *total = 0;
    for (int i = 0; i < maxReads; ++i) {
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

extern "C" ViStatus KORVEL_ReadErrorQueue(ViSession vi, KORVEL_ErrorEntry entries[], ViInt32 capacity, ViInt32* count) {
    if (count == nullptr) return VI_ERROR_PARAMETER4;
    *count = 0;
    if (capacity < 0) return VI_ERROR_PARAMETER3;
    if (entries == nullptr && capacity > 0) return VI_ERROR_PARAMETER2;
    if (capacity == 0) return VI_SUCCESS;
    // Reading no further than the caller can hold leaves the rest queued in
    // the supply, where the next read finds it, instead of dropping it.
    const int reads = std::min<int>(capacity, korvel::kMaxQueueReads);
    int total = 0;
    korvel::Sequence steps(vi);
    steps.call([&] { return korvel::drainErrorQueue(vi, entries, reads, &total, reads); });
    const ViStatus status = steps.finish();
    *count = total;
    return status;
}
