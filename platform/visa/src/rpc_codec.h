// ONC RPC over TCP as far as a VXI-11 client needs it: XDR numbers and
// opaque data, the record marking that cuts the byte stream into messages,
// and the header of a call and of a reply. Nothing here trusts a length the
// peer sent: every read is bounded by what actually arrived.
#ifndef KVISA_RPC_CODEC_H
#define KVISA_RPC_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kvisa::rpc {

// The largest message we accept from a server. A device_read reply carries
// at most the request size we asked for (never above this), plus a header.
constexpr size_t kMaxRecord = size_t{1} << 20;

class XdrOut {
public:
    void u32(uint32_t v);
    // Variable-length opaque data (and strings): length, bytes, padding to 4.
    void opaque(const void* data, size_t size);
    void string(std::string_view s) { opaque(s.data(), s.size()); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class XdrIn {
public:
    XdrIn(const uint8_t* data, size_t size) : p_(data), left_(size) {}
    bool u32(uint32_t& v);
    // Points `data` into the record; refuses a length above `max` or beyond
    // what is left (padding included).
    bool opaque(const uint8_t*& data, size_t& size, size_t max);
    size_t left() const { return left_; }

private:
    const uint8_t* p_;
    size_t left_;
};

// Starts a call message (AUTH_NONE credentials and verifier) into `out`,
// leaving 4 bytes in front for the record mark that finishCall() fills in.
void beginCall(XdrOut& out, uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure);
// Writes the record mark: one fragment, the last.
void finishCall(XdrOut& out);

// Collects the bytes of a stream and hands out whole records, fragments
// joined. A record mark that claims more than kMaxRecord in all is refused.
class RecordAssembler {
public:
    enum class Result {
        NeedMore,
        Record,
        Bad
    };
    void append(const uint8_t* data, size_t size) { pending_.insert(pending_.end(), data, data + size); }
    // On Record, `record` holds the message and its bytes leave the buffer.
    Result next(std::vector<uint8_t>& record);
    void clear() { pending_.clear(); }

private:
    std::vector<uint8_t> pending_;
};

enum class ReplyCheck {
    Accepted,  // `body` reads the procedure's results
    OtherXid,  // a reply to an earlier call we gave up on
    Refused,   // the server denied or could not run the call
    Malformed
};
ReplyCheck checkReply(const std::vector<uint8_t>& record, uint32_t xid, XdrIn& body);

}  // namespace kvisa::rpc

#endif
