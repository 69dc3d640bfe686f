#include "transaction.h"

#include <cstring>

#include "trace.h"

namespace korvel {

namespace {

// The line end the driver adds on this session's own link: "\r" on a LAN
// socket, nothing on serial (the I/O layer ends each write there), GPIB or a
// VXI-11 instrument (TCPIP INSTR), where END marks the end of each line as
// EOI does on GPIB, and a supply behind a LAN-to-GPIB gateway gets exactly
// what it would get on its own bus.
// It follows the session, never the last open: sessions on different links
// live side by side, opened and closed on any thread.
const char* lineTerminator(ViSession vi) {
    ViUInt16 interfaceType = 0;
    // A session the I/O layer does not know gets no terminator; its lock
    // fails next and nothing is sent.
    if (viGetAttribute(vi, VI_ATTR_INTF_TYPE, &interfaceType) < 0) return "";
    if (interfaceType != VI_INTF_TCPIP) return "";
    char resourceClass[256] = "";
    if (viGetAttribute(vi, VI_ATTR_RSRC_CLASS, resourceClass) < 0) return "";
    return std::strcmp(resourceClass, "SOCKET") == 0 ? "\r" : "";
}

// Finishes every line and returns the first refusal, so that a call whose
// later line could not be built sends nothing at all.
ViStatus prepare(ViSession vi, std::initializer_list<LineBuilder*> lines) {
    const char* terminator = lineTerminator(vi);
    ViStatus first = VI_SUCCESS;
    for (LineBuilder* built : lines) {
        const ViStatus status = built->finish(terminator);
        if (status < 0 && first >= 0) first = status;
    }
    return first;
}

}  // namespace

ViStatus Sequence::writeLine(const LineBuilder& line) {
    ViUInt32 written = 0;
    const ViStatus status =
        viWrite(vi_, reinterpret_cast<ViConstBuf>(line.data()), static_cast<ViUInt32>(line.size()), &written);
    traceSent(vi_, line.data(), line.size(), status);
    return status;
}

ViStatus Sequence::queryLine(const LineBuilder& line, Reply& reply) {
    // A reply that arrived after an earlier query gave up waiting must not
    // be taken as the answer to this one.
    viFlush(vi_, VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD);
    const ViStatus written = writeLine(line);
    if (written < 0) return written;
    const ViStatus read = viRead(vi_, reinterpret_cast<ViPBuf>(reply.text), kReplyMax, &reply.length);
    if (reply.length > kReplyMax) reply.length = kReplyMax;
    reply.text[reply.length] = '\0';
    traceReceived(vi_, reply.text, reply.length, read);
    return read;
}

Sequence::Sequence(ViSession vi, std::initializer_list<LineBuilder*> lines) : vi_(vi), result_(VI_SUCCESS) {
    if (lines.size() > kMaxLines) {
        result_ = VI_ERROR_SYSTEM_ERROR;
        return;
    }
    for (LineBuilder* built : lines) lines_[lineCount_++] = built;
    result_ = prepare(vi, lines);
    if (result_ < 0) return;
    result_ = viLock(vi, VI_EXCLUSIVE_LOCK, kLockTimeoutMs, VI_NULL, VI_NULL);
    locked_ = result_ >= 0;
}

Sequence::~Sequence() {
    if (locked_) viUnlock(vi_);
}

bool Sequence::accepts(const LineBuilder& line) {
    if (!running()) return false;
    for (std::size_t i = 0; i < lineCount_; ++i) {
        if (lines_[i] == &line) return true;
    }
    result_ = VI_ERROR_SYSTEM_ERROR;
    return false;
}

Sequence& Sequence::setAttribute(ViAttr attribute, ViAttrState value) {
    if (locked_) viSetAttribute(vi_, attribute, value);
    return *this;
}

ViStatus Sequence::finish() {
    if (!locked_) return result_;
    locked_ = false;
    const ViStatus unlocked = viUnlock(vi_);
    return unlocked < 0 ? unlocked : result_;
}

ViStatus command(ViSession vi, LineBuilder& line) { return Sequence(vi, {&line}).write(line).finish(); }

}  // namespace korvel
