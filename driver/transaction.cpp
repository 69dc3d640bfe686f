#include "transaction.h"

#include "trace.h"

namespace korvel {

SessionLock::SessionLock(ViSession vi)
    : vi_(vi), status_(viLock(vi, VI_EXCLUSIVE_LOCK, kLockTimeoutMs, VI_NULL, VI_NULL)) {}

SessionLock::~SessionLock() {
    if (held()) viUnlock(vi_);
}

ViStatus SessionLock::release(ViStatus result) {
    if (!held()) return result;
    released_ = true;
    const ViStatus unlocked = viUnlock(vi_);
    return unlocked < 0 ? unlocked : result;
}

const char* lineTerminator(ViSession vi) {
    ViUInt16 interfaceType = 0;
    // A session the I/O layer does not know gets no terminator; its lock
    // fails next and nothing is sent.
    if (viGetAttribute(vi, VI_ATTR_INTF_TYPE, &interfaceType) < 0) return "";
    return interfaceType == VI_INTF_TCPIP ? "\r" : "";
}

ViStatus prepare(ViSession vi, std::initializer_list<LineBuilder*> lines) {
    const char* terminator = lineTerminator(vi);
    ViStatus first = VI_SUCCESS;
    for (LineBuilder* built : lines) {
        const ViStatus status = built->finish(terminator);
        if (status < 0 && first >= 0) first = status;
    }
    return first;
}

ViStatus writeLine(ViSession vi, const LineBuilder& line) {
    ViUInt32 written = 0;
    const ViStatus status =
        viWrite(vi, reinterpret_cast<ViConstBuf>(line.data()), static_cast<ViUInt32>(line.size()), &written);
    traceSent(vi, line.data(), line.size(), status);
    return status;
}

ViStatus queryLine(ViSession vi, const LineBuilder& line, Reply& reply) {
    // A reply that arrived after an earlier query gave up waiting must not
    // be taken as the answer to this one.
    viFlush(vi, VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD);
    const ViStatus written = writeLine(vi, line);
    if (written < 0) return written;
    const ViStatus read = viRead(vi, reinterpret_cast<ViPBuf>(reply.text), kReplyMax, &reply.length);
    if (reply.length > kReplyMax) reply.length = kReplyMax;
    reply.text[reply.length] = '\0';
    traceReceived(vi, reply.text, reply.length, read);
    return read;
}

ViStatus command(ViSession vi, LineBuilder& line) {
    if (ViStatus refused = prepare(vi, {&line}); refused < 0) return refused;
    return Sequence(vi).write(line).finish();
}

}  // namespace korvel
