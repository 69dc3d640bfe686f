/*
 * Holds records in a deque and gives each an id that survives trimming at the front: a record's
 * index is its id minus firstId_.
 */
#include "recorder.h"

namespace qrvsim {

uint64_t Recorder::add(std::string bytes, Origin origin) {
    bytes_ += bytes.size();
    records_.push_back({std::move(bytes), origin});
    while (records_.size() > kMaxRecords || (bytes_ > kMaxBytes && records_.size() > 1)) {
        bytes_ -= records_.front().bytes.size();
        records_.pop_front();
        ++firstId_;
    }
    return firstId_ + records_.size() - 1;
}

void Recorder::extend(uint64_t id, char byte) {
    if (id < firstId_ || id - firstId_ >= records_.size()) return;
    records_[id - firstId_].bytes += byte;
    ++bytes_;
}

void Recorder::clear() {
    // Ids keep counting, so one handed out before the clear cannot reach a later record.
    firstId_ += records_.size();
    records_.clear();
    bytes_ = 0;
}

}  // namespace qrvsim
