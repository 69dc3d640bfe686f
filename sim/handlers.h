/*
 * Wraps plain functions as command handlers, so that a command group supplies only the action or
 * the value to read. A setting builder checks the argument count, converts the text and calls the
 * function last, while a query builder writes the value into the call's reply. A handler returns 0
 * for success or an error code, and codes from the wrapped function pass through unchanged.
 */
#ifndef QRVSIM_HANDLERS_H
#define QRVSIM_HANDLERS_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "arguments.h"
#include "command_table.h"
#include "error_queue.h"
#include "numbers.h"
#include "scpi_syntax.h"

namespace qrvsim {

// Builders for the usual shapes of command: one number in, one value out.

inline Handler noArgs(std::function<int()> action) {
    return [action](Call& c) {
        if (!trimBlanks(c.params).empty()) return err::kDataTypeError;
        return action();
    };
}

// One number in, read as `read` takes it (a real, or an integer).
template <typename Number>
Handler numberSetting(std::function<int(Number)> apply, int (Arguments::*read)(size_t, Number&) const) {
    // Both are captured by value because the handler runs after this builder has returned. The
    // early returns keep apply from being called with the default v.
    return [apply, read](Call& c) {
        Arguments args(c.params);
        if (int e = args.expectCount(1)) return e;
        Number v{};
        if (int e = (args.*read)(0, v)) return e;
        return apply(v);
    };
}

inline Handler realSetting(std::function<int(double)> apply) {
    return numberSetting(std::move(apply), &Arguments::real);
}

inline Handler intSetting(std::function<int(long)> apply) {
    return numberSetting(std::move(apply), &Arguments::integer);
}

// Two reals: a level and a time.
inline Handler rampSetting(std::function<int(double, double)> apply) {
    return [apply](Call& c) {
        Arguments args(c.params);
        if (int e = args.expectCount(2)) return e;
        double target = 0.0, seconds = 0.0;
        if (int e = args.real(0, target)) return e;
        // Both numbers are read before apply runs, so a bad time leaves the level unchanged too.
        if (int e = args.real(1, seconds)) return e;
        return apply(target, seconds);
    };
}

inline Handler realQuery(std::function<double()> read) {
    return [read](Call& c) {
        c.reply = formatReal(read());
        return 0;
    };
}

inline Handler intQuery(std::function<long()> read) {
    return [read](Call& c) {
        c.reply = std::to_string(read());
        return 0;
    };
}

inline Handler textQuery(std::function<std::string()> read) {
    return [read](Call& c) {
        c.reply = read();
        return 0;
    };
}

inline int checkedByte(long v, uint8_t& target) {
    // The range is tested on the long, since the cast would turn 256 into 0. On error target keeps
    // its old value.
    if (v < 0 || v > 255) return err::kDataOutOfRange;
    target = static_cast<uint8_t>(v);
    return 0;
}

}  // namespace qrvsim

#endif
