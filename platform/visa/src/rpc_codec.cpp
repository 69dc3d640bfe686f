/*
 * Encodes calls and decodes replies as big-endian 32-bit words. beginCall() reserves the record
 * mark, the caller appends arguments through XdrOut, and finishCall() fills the mark in, so the
 * three must run in that order. On the way back RecordAssembler rebuilds a record and checkReply()
 * strips its header, leaving an XdrIn at the results.
 */
#include "rpc_codec.h"

#include <cstring>

namespace kvisa::rpc {
namespace {

constexpr uint32_t kCall = 0;
constexpr uint32_t kReply = 1;
constexpr uint32_t kRpcVersion = 2;
constexpr uint32_t kAuthNone = 0;
constexpr uint32_t kMsgAccepted = 0;
constexpr uint32_t kAcceptSuccess = 0;
// The top bit of a record mark flags the last fragment; the low 31 bits are its length.
constexpr uint32_t kLastFragment = 0x80000000u;
constexpr size_t kMaxAuthBody = 400;  // the protocol's own bound

uint32_t load32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
size_t padded(size_t n) { return (n + 3) & ~size_t{3}; }

}  // namespace

void XdrOut::u32(uint32_t v) {
    const size_t at = bytes_.size();
    bytes_.resize(at + 4);
    store32(bytes_.data() + at, v);
}

void XdrOut::opaque(const void* data, size_t size) {
    u32(static_cast<uint32_t>(size));
    const size_t at = bytes_.size();
    bytes_.resize(at + padded(size), 0);
    if (size > 0) std::memcpy(bytes_.data() + at, data, size);
}

bool XdrIn::u32(uint32_t& v) {
    if (left_ < 4) return false;
    v = load32(p_);
    p_ += 4;
    left_ -= 4;
    return true;
}

bool XdrIn::opaque(const uint8_t*& data, size_t& size, size_t max) {
    uint32_t n = 0;
    // n is held against left_ before padded(n) is, since rounding up a length near the 32-bit
    // limit could wrap to 0 where size_t is 32 bits.
    if (!u32(n) || n > max || n > left_ || padded(n) > left_) return false;
    data = p_;
    size = n;
    p_ += padded(n);
    left_ -= padded(n);
    return true;
}

void beginCall(XdrOut& out, uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure) {
    out.bytes().clear();
    out.u32(0);  // the record mark, once the length is known
    out.u32(xid);
    out.u32(kCall);
    out.u32(kRpcVersion);
    out.u32(program);
    out.u32(version);
    out.u32(procedure);
    out.u32(kAuthNone);
    out.u32(0);
    out.u32(kAuthNone);
    out.u32(0);
}

void finishCall(XdrOut& out) {
    // The mark does not count its own 4 bytes: a call without arguments is 44 bytes long and gets
    // 0x80000028, for 40.
    store32(out.bytes().data(), kLastFragment | static_cast<uint32_t>(out.bytes().size() - 4));
}

RecordAssembler::Result RecordAssembler::next(std::vector<uint8_t>& record) {
    // Walks the fragments in place; nothing is taken out until the last one
    // has arrived whole.
    size_t at = 0;
    size_t total = 0;
    for (;;) {
        if (pending_.size() - at < 4) return Result::NeedMore;
        const uint32_t mark = load32(pending_.data() + at);
        const size_t length = mark & ~kLastFragment;
        // total never exceeds kMaxRecord, so this subtraction cannot wrap as a sum might.
        if (length > kMaxRecord - total) return Result::Bad;
        if (pending_.size() - at - 4 < length) return Result::NeedMore;
        total += length;
        at += 4 + length;
        if (mark & kLastFragment) break;
    }
    // The second pass needs no checks, as the first one proved every fragment up to `at` to be
    // present.
    record.clear();
    record.reserve(total);
    for (size_t p = 0; p < at;) {
        const size_t length = load32(pending_.data() + p) & ~kLastFragment;
        record.insert(record.end(), pending_.begin() + static_cast<std::ptrdiff_t>(p + 4),
                      pending_.begin() + static_cast<std::ptrdiff_t>(p + 4 + length));
        p += 4 + length;
    }
    // Bytes after the record belong to the next one and stay.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return Result::Record;
}

ReplyCheck checkReply(const std::vector<uint8_t>& record, uint32_t xid, XdrIn& body) {
    XdrIn in(record.data(), record.size());
    uint32_t gotXid = 0;
    uint32_t type = 0;
    uint32_t replyStatus = 0;
    if (!in.u32(gotXid) || !in.u32(type)) return ReplyCheck::Malformed;
    if (type != kReply) return ReplyCheck::Malformed;
    // Compared before the status is read, so that a late refusal of an earlier call is skipped and
    // not blamed on this one.
    if (gotXid != xid) return ReplyCheck::OtherXid;
    if (!in.u32(replyStatus)) return ReplyCheck::Malformed;
    if (replyStatus != kMsgAccepted) return ReplyCheck::Refused;
    uint32_t flavor = 0;
    const uint8_t* verifier = nullptr;
    size_t verifierSize = 0;
    uint32_t acceptStatus = 0;
    if (!in.u32(flavor) || !in.opaque(verifier, verifierSize, kMaxAuthBody) || !in.u32(acceptStatus))
        return ReplyCheck::Malformed;
    if (acceptStatus != kAcceptSuccess) return ReplyCheck::Refused;
    // `body` points into `record`, which must outlive it and stay unchanged while results are
    // read.
    body = in;
    return ReplyCheck::Accepted;
}

}  // namespace kvisa::rpc
