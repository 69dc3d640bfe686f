/*
 * Buffers bytes until a terminator arrives and cuts out one event per call of next(). start_ marks
 * the first byte not yet consumed. Callers append() and then call next() until it returns false,
 * which also frees the consumed bytes.
 */
#include "line_assembler.h"

namespace qrvsim {

void LineAssembler::append(std::string_view bytes) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.append(bytes);
}

bool LineAssembler::next(Event& event) {
    size_t end = buffer_.find_first_of("\r\n", start_);
    if (end == std::string::npos) {
        if (buffer_.size() - start_ > kMaxLine) {
            // The text goes now, but the flag stays set until the terminator arrives, so the whole
            // line is reported once.
            overlong_ = true;
            buffer_.clear();
            start_ = 0;
        } else if (start_ > 0) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        return false;
    }
    size_t length = end - start_;
    event.terminator = buffer_[end];
    event.text.clear();
    if (overlong_ || length > kMaxLine) {
        event.kind = Event::Kind::Overlong;
    } else if (length == 0) {
        event.kind = Event::Kind::EmptyLine;
    } else {
        event.kind = Event::Kind::Line;
        event.text.assign(buffer_, start_, length);
    }
    overlong_ = false;
    start_ = end + 1;
    return true;
}

std::string LineAssembler::takeUnterminated() {
    // After an overlong start only a fragment is left, so nothing is returned.
    std::string rest = overlong_ ? std::string() : buffer_.substr(start_);
    buffer_.clear();
    start_ = 0;
    overlong_ = false;
    return rest;
}

}  // namespace qrvsim
