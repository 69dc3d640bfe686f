#ifndef QRVSIM_ERROR_QUEUE_H
#define QRVSIM_ERROR_QUEUE_H

#include <deque>
#include <string>

namespace qrvsim {

// SCPI error codes the supply reports.
namespace err {
inline constexpr int kSyntaxError = -102;
inline constexpr int kDataTypeError = -104;
inline constexpr int kUndefinedHeader = -113;
inline constexpr int kCommandProtected = -203;
inline constexpr int kDataOutOfRange = -222;
inline constexpr int kQueueOverflow = -350;
}  // namespace err

const char* errorText(int code);

// The instrument's error queue: oldest first, bounded; when it is full the
// newest entry gives way to "Queue overflow", as SCPI requires.
class ErrorQueue {
public:
    static constexpr size_t kCapacity = 16;

    void push(int code);
    // Pops the oldest entry in reply form, or "0, No Error".
    std::string pop();
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }

private:
    std::deque<int> entries_;
};

}  // namespace qrvsim

#endif
