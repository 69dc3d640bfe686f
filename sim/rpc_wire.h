// The server's side of ONC RPC over TCP: cutting a byte stream into records,
// reading a call's header and arguments, and framing replies. Its own code,
// written apart from the client library's, so that a misreading of the
// protocol on one side shows up against the other.
#ifndef QRVSIM_RPC_WIRE_H
#define QRVSIM_RPC_WIRE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrvsim::rpc {

// Beyond this a client's record is refused and the connection closed.
constexpr size_t kMaxCallRecord = size_t{1} << 20;

// Takes one whole record (fragments joined) off the front of `stream`.
// Nothing when more bytes are needed; `bad` when a record mark claims too much.
std::optional<std::string> takeRecord(std::string& stream, bool& bad);

class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    bool u32(uint32_t& v);
    bool opaque(std::string& out, size_t max);
    bool done() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

class Writer {
public:
    void u32(uint32_t v);
    void opaque(std::string_view bytes);
    void raw(std::string_view bytes) { bytes_.append(bytes); }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

struct CallHeader {
    uint32_t xid = 0;
    uint32_t program = 0;
    uint32_t version = 0;
    uint32_t procedure = 0;
};

enum class CallCheck {
    Ok,
    NotACall,      // close the connection: it is not speaking RPC to us
    WrongVersion,  // of RPC itself: answered with a denial
};
// Reads the header; `args` then reads the procedure's arguments.
CallCheck readCall(std::string_view record, CallHeader& header, Reader& args);

enum class AcceptStatus : uint32_t {
    Success = 0,
    ProgramUnavailable = 1,
    ProgramMismatch = 2,
    ProcedureUnavailable = 3,
    GarbageArguments = 4,
};
// A whole framed reply record. For ProgramMismatch, `results` holds the
// lowest and highest version supported.
std::string acceptedReply(uint32_t xid, AcceptStatus status, const std::string& results);
std::string rpcVersionDenied(uint32_t xid);

}  // namespace qrvsim::rpc

#endif
