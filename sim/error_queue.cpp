/*
 * Keeps error codes in order of arrival until they are read, and forms the reply text only at that
 * moment, as in -113, "Undefined header".
 */
#include "error_queue.h"

namespace qrvsim {

const char* errorText(int code) {
    switch (code) {
        case err::kSyntaxError: return "Syntax error";
        case err::kDataTypeError: return "Data type error";
        case err::kUndefinedHeader: return "Undefined header";
        case err::kCommandProtected: return "Command protected";
        case err::kDataOutOfRange: return "Data out of range";
        case err::kQueueOverflow: return "Queue overflow";
        default: return "Error";
    }
}

void ErrorQueue::push(int code) {
    if (entries_.size() < kCapacity) {
        entries_.push_back(code);
    } else {
        // With 16 codes held, the next one is lost and the newest becomes -350; the 15 oldest
        // stay, and further pushes change nothing.
        entries_.back() = err::kQueueOverflow;
    }
}

std::string ErrorQueue::pop() {
    if (entries_.empty()) return "0, No Error";
    int code = entries_.front();
    entries_.pop_front();
    return std::to_string(code) + ", \"" + errorText(code) + "\"";
}

}  // namespace qrvsim
