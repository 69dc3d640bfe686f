#ifndef QRVSIM_LINE_ASSEMBLER_H
#define QRVSIM_LINE_ASSEMBLER_H

#include <string>
#include <string_view>

namespace qrvsim {

// Cuts a byte stream into lines ended by CR or LF. A terminator with no text
// before it is reported on its own (the recorder keeps such bytes), and a
// line longer than kMaxLine is dropped without being held in memory.
class LineAssembler {
public:
    static constexpr size_t kMaxLine = 4096;

    struct Event {
        enum class Kind {
            Line,
            EmptyLine,
            Overlong
        } kind = Kind::Line;
        std::string text;  // without the terminator
        char terminator = 0;
    };

    void append(std::string_view bytes);
    // Takes the next complete event out of the buffered bytes.
    bool next(Event& event);
    // Bytes of a line that never got its terminator.
    std::string takeUnterminated();

private:
    std::string buffer_;
    size_t start_ = 0;
    bool overlong_ = false;
};

}  // namespace qrvsim

#endif
