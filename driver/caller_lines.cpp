// Lines of the caller's own, for tools that need what no named function
// covers. They run through the same transaction as every other line: the
// session's lock, its own terminator, stale input thrown away before a
// query, a bounded reply. A text that could chain a second command onto the
// supply (';' or a control character) is refused before anything is sent.
#include <cstring>

#include "transaction.h"

using namespace korvel;

namespace {

LineBuilder callerLine(ViConstString text) {
    LineBuilder built(LineBuilder::kLong);
    built.arg(2).callerText(text);
    // An empty line would reach the supply as a bare terminator.
    if (text != nullptr && *text == '\0') built.callerText(nullptr);
    return built;
}

}  // namespace

ViStatus KORVEL_SendLine(ViSession vi, ViConstString line) {
    LineBuilder built = callerLine(line);
    return command(vi, built);
}

ViStatus KORVEL_LineQuery(ViSession vi, ViConstString line, ViInt32 replySize, ViChar reply[]) {
    if (reply == nullptr || replySize < 1) return VI_ERROR_PARAMETER4;
    LineBuilder built = callerLine(line);
    return query(vi, built, [&](const Reply& r) {
        std::size_t length = r.length;
        while (length > 0 && (r.text[length - 1] == '\n' || r.text[length - 1] == '\r')) --length;
        const std::size_t room = static_cast<std::size_t>(replySize) - 1;
        if (length > room) length = room;
        std::memcpy(reply, r.text, length);
        reply[length] = '\0';
    });
}

ViStatus KORVEL_ReadingQuery(ViSession vi, ViConstString line, ViReal64* value) {
    if (value == nullptr) return VI_ERROR_PARAMETER3;
    LineBuilder built = callerLine(line);
    return query(vi, built, [value](const Reply& r) -> ViStatus {
        return strictReal(r, value) ? VI_SUCCESS : VI_ERROR_INV_RESPONSE;
    });
}
