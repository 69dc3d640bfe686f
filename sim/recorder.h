#ifndef QRVSIM_RECORDER_H
#define QRVSIM_RECORDER_H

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

    // Where a line came from and when its last byte reached us: after
    // `afterUs` and no later than `untilUs` (microseconds on the monotonic
    // clock since the simulator started). Lines of two clients are only known
    // to have arrived in order when their windows do not overlap; the order of
    // records says nothing more, because sockets that are ready together are
    // read one after the other.
    struct Origin {
        unsigned client = 0;
        int64_t afterUs = 0;
        int64_t untilUs = 0;
    };
    struct Record {
        std::string bytes;
        Origin origin;
    };

    uint64_t add(std::string bytes, Origin origin);
    // Appends to an earlier record if it is still held.
    void extend(uint64_t id, char byte);
    void clear();
    size_t size() const { return records_.size(); }
    const std::deque<Record>& records() const { return records_; }

private:
    std::deque<Record> records_;
    uint64_t firstId_ = 0;
    size_t bytes_ = 0;
};

}  // namespace qrvsim

#endif
