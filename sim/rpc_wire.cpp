/*
 * Decodes calls from a TCP stream and encodes the replies, with integers big-endian and opaque
 * data padded to four bytes. takeRecord yields a joined record, readCall walks its header with a
 * Reader and passes that Reader on at the first argument byte. The reply builders fill a Writer
 * and send it through framed.
 */
#include "rpc_wire.h"

namespace qrvsim::rpc {
namespace {

// Top bit of a fragment's mark, set on the last one; the rest is the length, so 0x80000028 is a
// final fragment of 40 bytes.
constexpr uint32_t kLast = 0x80000000u;
constexpr size_t kMaxAuth = 400;

uint32_t load(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

std::string framed(const Writer& message) {
    Writer mark;
    mark.u32(kLast | static_cast<uint32_t>(message.bytes().size()));
    return mark.bytes() + message.bytes();
}

}  // namespace

std::optional<std::string> takeRecord(std::string& stream, bool& bad) {
    bad = false;
    size_t at = 0;
    size_t total = 0;
    for (;;) {
        if (stream.size() - at < 4) return std::nullopt;
        const uint32_t mark = load(stream.data() + at);
        const size_t length = mark & ~kLast;
        // Tested before the fragment's bytes arrive, so an oversized claim is refused at once.
        // total stays within the limit, so the subtraction cannot wrap.
        if (length > kMaxCallRecord - total) {
            bad = true;
            return std::nullopt;
        }
        if (stream.size() - at - 4 < length) return std::nullopt;
        total += length;
        at += 4 + length;
        if (mark & kLast) break;
    }
    std::string record;
    record.reserve(total);
    // Joining waits until the last fragment is complete; until then the stream is left untouched
    // and the next call scans again from its front.
    for (size_t p = 0; p < at;) {
        const size_t length = load(stream.data() + p) & ~kLast;
        record.append(stream, p + 4, length);
        p += 4 + length;
    }
    stream.erase(0, at);
    return record;
}

bool Reader::u32(uint32_t& v) {
    if (rest_.size() < 4) return false;
    v = load(rest_.data());
    rest_.remove_prefix(4);
    return true;
}

bool Reader::opaque(std::string& out, size_t max) {
    uint32_t n = 0;
    if (!u32(n) || n > max) return false;
    // Rounds up to a multiple of four, 5 to 8; the padding must be present but is not returned.
    const size_t padded = (size_t{n} + 3) & ~size_t{3};
    if (padded > rest_.size()) return false;
    out.assign(rest_.data(), n);
    rest_.remove_prefix(padded);
    return true;
}

void Writer::u32(uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    bytes_.append(b, 4);
}

void Writer::opaque(std::string_view bytes) {
    u32(static_cast<uint32_t>(bytes.size()));
    bytes_.append(bytes);
    // The outer remainder keeps an exact multiple unpadded: 5 bytes get 3 zeros, 8 get none.
    bytes_.append((4 - bytes.size() % 4) % 4, '\0');
}

CallCheck readCall(std::string_view record, CallHeader& header, Reader& args) {
    Reader in(record);
    uint32_t type = 0;
    uint32_t rpcVersion = 0;
    // The xid is stored before the version check, so a WrongVersion denial can still carry it.
    if (!in.u32(header.xid) || !in.u32(type) || type != 0) return CallCheck::NotACall;
    if (!in.u32(rpcVersion)) return CallCheck::NotACall;
    if (rpcVersion != 2) return CallCheck::WrongVersion;
    uint32_t flavor = 0;
    std::string body;
    // Credential and verifier are read only to step over them.
    if (!in.u32(header.program) || !in.u32(header.version) || !in.u32(header.procedure) || !in.u32(flavor) ||
        !in.opaque(body, kMaxAuth) || !in.u32(flavor) || !in.opaque(body, kMaxAuth))
        return CallCheck::NotACall;
    args = in;
    return CallCheck::Ok;
}

std::string acceptedReply(uint32_t xid, AcceptStatus status, const std::string& results) {
    Writer w;
    w.u32(xid);
    w.u32(1);  // REPLY
    w.u32(0);  // MSG_ACCEPTED
    w.u32(0);  // verifier: AUTH_NONE, empty
    w.u32(0);
    w.u32(static_cast<uint32_t>(status));
    w.raw(results);
    return framed(w);
}

std::string rpcVersionDenied(uint32_t xid) {
    Writer w;
    w.u32(xid);
    w.u32(1);  // REPLY
    w.u32(1);  // MSG_DENIED
    w.u32(0);  // RPC_MISMATCH
    w.u32(2);
    w.u32(2);
    return framed(w);
}

}  // namespace qrvsim::rpc
