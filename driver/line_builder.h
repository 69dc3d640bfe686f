// Builds one command line in a fixed buffer. Every piece is bounded: a line
// that would not fit is never truncated or overrun; the builder remembers the
// argument that did not fit, and the caller refuses the whole call with that
// argument's parameter status before anything is sent.
#ifndef KORVEL_LINE_BUILDER_H
#define KORVEL_LINE_BUILDER_H

#include <cstddef>

#include "kvisa_types.h"

namespace korvel {

class LineBuilder {
public:
    // Capacity includes the terminating NUL: 80 for ordinary lines, 256 for
    // the few that say so.
    static constexpr std::size_t kShort = 80;
    static constexpr std::size_t kLong = 256;

    explicit LineBuilder(std::size_t capacity = kShort);

    // Fixed header text from the driver itself.
    LineBuilder& text(const char* fixed);
    // The argument at `position` (session = 1) that the following pieces
    // come from; a failure is reported against it.
    LineBuilder& arg(int position);
    // A caller's text placed into the line: refused if it could chain a
    // second command onto the instrument (';' or any control character).
    LineBuilder& callerText(const char* value);
    // "%f", C locale. NaN and infinity are refused: no supply takes them
    // for a setting, and a text such as "inf" must never reach one.
    LineBuilder& real(double value);
    LineBuilder& integer(long value);  // "%d"

    // Appends `terminator` (the session's line end, possibly empty); the
    // line depends on nothing but the pieces and this argument.
    // Returns VI_SUCCESS, or VI_ERROR_PARAMETERn for the argument that made
    // the line unsafe or too long (n = 1 when the fixed text itself overflows,
    // which never happens with the driver's headers).
    ViStatus finish(const char* terminator);

    const char* data() const { return buffer_; }
    std::size_t size() const { return length_; }

private:
    void append(const char* piece, std::size_t count);
    void fail();

    char buffer_[kLong];
    std::size_t capacity_;
    std::size_t length_ = 0;
    int position_ = 1;
    int failedPosition_ = 0;
    bool finished_ = false;
};

}  // namespace korvel

#endif
