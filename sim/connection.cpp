/*
 * Moves bytes between one descriptor and its queues without waiting. Replies enter through send()
 * or a producer and leave through flush(), strictly front first; readAvailable() fills the line
 * assembler and notes when the bytes can have arrived. The descriptor must be in non-blocking
 * mode, since both directions rely on EAGAIN to stop.
 */
#include "connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "prologix_host.h"

namespace qrvsim {

Connection::Connection(UniqueFd fd, Kind kind, unsigned id) : fd_(std::move(fd)), kind_(kind), id_(id) {}

// Defined here because destroying the adapter pointer needs the complete PrologixHost type, which
// the header only declares.
Connection::~Connection() = default;

void Connection::send(std::string bytes, Clock::time_point ready) {
    if (bytes.empty()) return;
    // A message that would pass the limit is refused whole, never in part. For TCP only the flag
    // is set here; the owner has to act on it.
    if (queued_ + bytes.size() > kMaxQueued) {
        if (kind_ == Kind::Tcp) closed = true;
        return;
    }
    queued_ += bytes.size();
    output_.push_back({std::move(bytes), 0, ready});
}

bool Connection::wantsWrite(Clock::time_point now) const {
    // An empty queue still wants writing while a stream runs, because flush() is what pulls the
    // next piece.
    if (output_.empty()) return streaming();
    return output_.front().ready <= now;
}

void Connection::pull() {
    std::string piece;
    // The producer returns false along with its last piece, so that piece must still be queued
    // after the producer is let go.
    if (!producer_(piece)) producer_ = nullptr;
    if (piece.empty()) return;
    queued_ += piece.size();
    output_.push_back({std::move(piece), 0, Clock::time_point{}});
}

std::optional<Clock::time_point> Connection::nextDeadline(Clock::time_point now) const {
    if (output_.empty() || output_.front().ready <= now) return std::nullopt;
    return output_.front().ready;
}

bool Connection::flush(Clock::time_point now) {
    for (;;) {
        if (output_.empty() && producer_) pull();
        // A chunk that is not yet due also holds back those behind it, which keeps replies in
        // order.
        if (output_.empty() || output_.front().ready > now) return true;
        Chunk& c = output_.front();
        const char* data = c.bytes.data() + c.offset;
        size_t size = c.bytes.size() - c.offset;
        // MSG_NOSIGNAL turns a write to a closed socket into an EPIPE error instead of a SIGPIPE
        // that would end the process.
        ssize_t n = kind_ == Kind::Tcp ? ::send(fd(), data, size, MSG_NOSIGNAL) : ::write(fd(), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            // A pty without a reader may refuse bytes; they are simply lost, as on a cable.
            if (kind_ == Kind::Pty) {
                // Only the unsent rest is subtracted; bytes already written were taken off as they
                // went.
                queued_ -= size;
                output_.pop_front();
                continue;
            }
            return false;
        }
        c.offset += static_cast<size_t>(n);
        queued_ -= static_cast<size_t>(n);
        if (c.offset == c.bytes.size()) output_.pop_front();
    }
}

bool Connection::readAvailable(int maxReads) {
    std::array<char, 65536> buf;
    const Clock::time_point after = emptyAt_;
    bool got = false;
    // Times are taken around each read: bytes it returns were there before it
    // ended, and bytes it left had not come when it began.
    auto received = [&](Clock::time_point end) {
        if (!got) arrivalAfter_ = after;
        arrivalUntil_ = end;
        got = true;
    };
    for (int reads = 0; reads < maxReads;) {
        const Clock::time_point begin = Clock::now();
        ssize_t n = ::read(fd(), buf.data(), buf.size());
        if (n > 0) {
            input_.append(std::string_view(buf.data(), static_cast<size_t>(n)));
            received(Clock::now());
            // A short read means the input was drained. The time before the read is kept, since
            // new bytes may have come in while it ran.
            if (static_cast<size_t>(n) < buf.size()) {
                emptyAt_ = begin;
                return true;
            }
            ++reads;
            continue;
        }
        if (n == 0) return kind_ == Kind::Pty;  // a pty reports no end of stream to us
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            emptyAt_ = begin;
            return true;
        }
        // On Linux a pty master reads EIO while no one has the other side open; the link is kept
        // for the next client.
        return kind_ == Kind::Pty && errno == EIO;
    }
    return true;
}

}  // namespace qrvsim
