/*
 * Runs calls over one stream socket: begin() writes a call header under a fresh id, send()
 * completes the record mark and pushes the bytes out, and awaitReply() feeds what arrives to the
 * assembler until the matching reply appears. The socket calls never block; poll does the waiting,
 * bounded by the caller's deadline. An error that leaves the stream out of step is stored in
 * broken_, while one that leaves it in step lets the channel carry on.
 */
#include "rpc_channel.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>

#include "connect_within.h"
#include "poll_wait.h"

namespace kvisa::rpc {
namespace {

bool peerGone(int err) { return err == EPIPE || err == ECONNRESET || err == ETIMEDOUT || err == ENOTCONN; }

}  // namespace

uint32_t Channel::begin(XdrOut& out, uint32_t program, uint32_t version, uint32_t procedure) {
    const uint32_t xid = nextXid_++;
    beginCall(out, xid, program, version, procedure);
    return xid;
}

ViStatus Channel::send(XdrOut& call, const Deadline& deadline) {
    if (broken_ < 0) return broken_;
    finishCall(call);
    const Deadline unabortable = deadline.extended(Deadline::Clock::duration::zero(), -1);
    const std::vector<uint8_t>& bytes = call.bytes();
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && peerGone(errno)) return broken(VI_ERROR_CONN_LOST);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return broken(VI_ERROR_IO);
        const ViStatus waited = awaitReady(fd_.get(), POLLOUT, unabortable);
        // Before the first byte is out the stream is still whole, so a timeout is returned as it
        // is and the channel stays usable. After a partial send it is ruined, and the timeout
        // becomes VI_ERROR_IO.
        if (waited < 0) return sent > 0 ? broken(waited == VI_ERROR_TMO ? VI_ERROR_IO : waited) : waited;
    }
    return VI_SUCCESS;
}

ViStatus Channel::awaitReply(uint32_t xid, const Deadline& deadline, std::vector<uint8_t>& record, XdrIn& body) {
    if (broken_ < 0) return broken_;
    uint8_t buffer[16384];
    for (;;) {
        // Buffered bytes come first: one recv may have brought several records, and polling for
        // more could then wait in vain.
        switch (assembler_.next(record)) {
            case RecordAssembler::Result::Record:
                switch (checkReply(record, xid, body)) {
                    case ReplyCheck::Accepted: return VI_SUCCESS;
                    case ReplyCheck::OtherXid: continue;
                    // A refusal is a complete record, so the next call can still use the stream.
                    case ReplyCheck::Refused: return VI_ERROR_IO;
                    case ReplyCheck::Malformed: return broken(VI_ERROR_IO);
                }
                return broken(VI_ERROR_IO);
            case RecordAssembler::Result::Bad: return broken(VI_ERROR_IO);
            case RecordAssembler::Result::NeedMore: break;
        }
        // A timeout or abort keeps any partial record in assembler_, where the next call picks it
        // up.
        if (const ViStatus waited = awaitReady(fd_.get(), POLLIN, deadline); waited < 0) return waited;
        const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            assembler_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) return broken(VI_ERROR_CONN_LOST);
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return broken(peerGone(errno) ? VI_ERROR_CONN_LOST : VI_ERROR_IO);
    }
}

ViStatus connectTo(const sockaddr* address, socklen_t length, const Deadline& deadline, UniqueFd& out) {
    UniqueFd fd;
    if (const ViStatus st = connectWithin(address, length, deadline, fd); st < 0) return st;
    // Calls are small records answered at once: waiting to fill a segment
    // would only add delay.
    const int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = std::move(fd);
    return VI_SUCCESS;
}

}  // namespace kvisa::rpc
