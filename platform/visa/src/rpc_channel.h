// One TCP connection carrying RPC calls and their replies. Calls go out one
// at a time; a reply that comes after its caller gave up (timeout, abort) is
// recognised by its transaction id and skipped by the next call, so it can
// never be taken for the answer to a later question.
#ifndef KVISA_RPC_CHANNEL_H
#define KVISA_RPC_CHANNEL_H

#include <sys/socket.h>

#include <cstdint>
#include <vector>

#include "deadline.h"
#include "kvisa.h"
#include "rpc_codec.h"
#include "unique_fd.h"

namespace kvisa::rpc {

class Channel {
public:
    explicit Channel(UniqueFd fd) : fd_(std::move(fd)) {}

    int fd() const { return fd_.get(); }

    // Starts the next call into `out`; its arguments follow.
    uint32_t begin(XdrOut& out, uint32_t program, uint32_t version, uint32_t procedure);
    // Sends a finished call whole. The deadline's abort descriptor is not
    // watched: a record cut in the middle would leave the stream unusable.
    ViStatus send(XdrOut& call, const Deadline& deadline);
    // Waits for the reply to `xid`. VI_ERROR_ABORT when the deadline's abort
    // descriptor fired (the reply may still come; a later call skips it).
    ViStatus awaitReply(uint32_t xid, const Deadline& deadline, std::vector<uint8_t>& record, XdrIn& body);

private:
    ViStatus broken(ViStatus st) {
        broken_ = st;
        return st;
    }

    UniqueFd fd_;
    RecordAssembler assembler_;
    uint32_t nextXid_ = 1;
    // Set once the stream can no longer be trusted (garbage, a record cut
    // short, the peer gone); every later call fails with it.
    ViStatus broken_ = VI_SUCCESS;
};

// Connects to `address` (non-blocking, bounded by the deadline).
ViStatus connectTo(const sockaddr* address, socklen_t length, const Deadline& deadline, UniqueFd& out);

}  // namespace kvisa::rpc

#endif
