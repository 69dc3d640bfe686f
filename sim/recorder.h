#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qrvsim {

// Every line the supply received from ordinary clients, byte for byte with
// its terminator(s). Bounded, so a front panel polling for days against the
// simulator does not grow it without end: the oldest records go first.
class Recorder {
 public:
  static constexpr size_t kMaxRecords = 100000;
  static constexpr size_t kMaxBytes = 16u << 20;

  uint64_t add(std::string bytes);
  // Appends to an earlier record if it is still held.
  void extend(uint64_t id, char byte);
  void clear();
  size_t size() const { return records_.size(); }
  const std::deque<std::string>& records() const { return records_; }

 private:
  std::deque<std::string> records_;
  uint64_t firstId_ = 0;
  size_t bytes_ = 0;
};

}  // namespace qrvsim
