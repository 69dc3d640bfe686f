#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "line_assembler.h"
#include "unique_fd.h"

namespace qrvsim {

using Clock = std::chrono::steady_clock;

// One link to a client: a TCP socket or the pseudo-terminal's master side.
class Connection {
 public:
  enum class Kind { Tcp, Pty };
  // Replies a client does not read pile up here; beyond this a TCP client is
  // dropped and a pty stops receiving, so nobody can exhaust our memory.
  static constexpr size_t kMaxQueued = 1u << 20;

  Connection(UniqueFd fd, Kind kind) : fd_(std::move(fd)), kind_(kind) {}

  int fd() const { return fd_.get(); }
  Kind kind() const { return kind_; }

  // Queues bytes to be sent once `ready` has come (replies stay in order).
  void send(std::string bytes, Clock::time_point ready = Clock::time_point{});
  bool wantsWrite(Clock::time_point now) const;
  std::optional<Clock::time_point> nextDeadline(Clock::time_point now) const;
  // Writes what may go now; false when the peer is gone.
  bool flush(Clock::time_point now);
  // Reads what is there without blocking, at most maxReads full buffers so a
  // flooding client cannot starve the others; false at end of stream or error.
  bool readAvailable(int maxReads = 1);

  LineAssembler& input() { return input_; }
  bool control = false;
  bool closed = false;
  std::optional<uint64_t> lastRecord;  // where a stray terminator belongs

 private:
  struct Chunk {
    std::string bytes;
    size_t offset = 0;
    Clock::time_point ready;
  };
  UniqueFd fd_;
  Kind kind_;
  LineAssembler input_;
  std::deque<Chunk> output_;
  size_t queued_ = 0;
};

}  // namespace qrvsim
