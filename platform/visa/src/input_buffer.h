// Bytes that arrived after a termination character, kept for the next read.
#ifndef KVISA_INPUT_BUFFER_H
#define KVISA_INPUT_BUFFER_H

#include <cstddef>
#include <cstring>
#include <vector>

#include "kvisa_types.h"

namespace kvisa {

// Keeps unread bytes in a vector and counts the consumed ones in head_, so taking from the front
// moves nothing until append closes the gap. Pointers from data() do not outlive an append.
class InputBuffer {
public:
    size_t size() const { return bytes_.size() - head_; }
    bool empty() const { return size() == 0; }
    const ViByte* data() const { return bytes_.data() + head_; }

    void consume(size_t n) {
        head_ += n;
        // Resetting once the last byte is taken keeps head_ within the vector, so size() cannot
        // wrap.
        if (head_ >= bytes_.size()) clear();
    }
    void append(const ViByte* p, size_t n) {
        if (head_ > 0) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        bytes_.insert(bytes_.end(), p, p + n);
    }
    void clear() {
        bytes_.clear();
        head_ = 0;
    }

private:
    std::vector<ViByte> bytes_;
    size_t head_ = 0;
};

}  // namespace kvisa

#endif
