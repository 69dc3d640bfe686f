#ifndef QRVSIM_CONNECTION_H
#define QRVSIM_CONNECTION_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "line_assembler.h"
#include "unique_fd.h"

namespace qrvsim {

using Clock = std::chrono::steady_clock;

class PrologixHost;

// One link to a client: a TCP socket or the pseudo-terminal's master side.
class Connection {
public:
    enum class Kind {
        Tcp,
        Pty
    };
    // Replies a client does not read pile up here; beyond this a TCP client is
    // dropped and a pty stops receiving, so nobody can exhaust our memory.
    static constexpr size_t kMaxQueued = 1u << 20;

    Connection(UniqueFd fd, Kind kind, unsigned id);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_.get(); }
    Kind kind() const { return kind_; }
    // Numbered from 1 in the order the simulator met its clients.
    unsigned id() const { return id_; }

    // Queues bytes to be sent once `ready` has come (replies stay in order).
    void send(std::string bytes, Clock::time_point ready = Clock::time_point{});

    // Appends the next piece of a long answer to `out`; false once that was
    // the last.
    using Producer = std::function<bool(std::string& out)>;
    // Sends an answer piece by piece as the peer takes it, after what is
    // queued: it is bounded neither by kMaxQueued nor by the memory its whole
    // text would take. Nothing else may be sent until it has all gone.
    void sendStream(Producer producer) { producer_ = std::move(producer); }
    bool streaming() const { return static_cast<bool>(producer_); }
    bool wantsWrite(Clock::time_point now) const;
    std::optional<Clock::time_point> nextDeadline(Clock::time_point now) const;
    // Writes what may go now; false when the peer is gone.
    bool flush(Clock::time_point now);
    // Reads what is there without blocking, at most maxReads full buffers so a
    // flooding client cannot starve the others; false at end of stream or error.
    bool readAvailable(int maxReads = 1);

    // The lines taken from the last readAvailable() got their last byte after
    // arrivalAfter() and no later than arrivalUntil().
    Clock::time_point arrivalAfter() const { return arrivalAfter_; }
    Clock::time_point arrivalUntil() const { return arrivalUntil_; }
    // The link was seen without input at `when`: whatever comes next arrives
    // after it.
    void sawNoInput(Clock::time_point when) {
        if (when > emptyAt_) emptyAt_ = when;
    }

    // Closes the link once everything queued has been sent.
    void hangUpWhenSent() { hangUp_ = true; }
    bool hangingUp() const { return hangUp_; }
    bool sentAll() const { return output_.empty() && !producer_; }

    LineAssembler& input() { return input_; }
    bool control = false;
    bool closed = false;
    // Set on a host link of the GPIB adapter face: its bytes go to the adapter, not to a line parser.
    std::unique_ptr<PrologixHost> adapter;
    std::optional<uint64_t> lastRecord;  // where a stray terminator belongs

private:
    // Takes the stream's next piece into output_.
    void pull();

    struct Chunk {
        std::string bytes;
        size_t offset = 0;
        Clock::time_point ready;
    };
    UniqueFd fd_;
    Kind kind_;
    unsigned id_;
    bool hangUp_ = false;
    Clock::time_point emptyAt_{};  // input was drained (or absent) at this time
    Clock::time_point arrivalAfter_{};
    Clock::time_point arrivalUntil_{};
    LineAssembler input_;
    std::deque<Chunk> output_;
    size_t queued_ = 0;
    Producer producer_;
};

}  // namespace qrvsim

#endif
