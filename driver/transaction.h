// The command transaction, written once: exclusive lock, line, write,
// (discard stale input, read, convert), unlock, and the status rule.
//
// Status rule: a failing lock returns its status and sends nothing; a failing
// write or read ends the exchange with its status; a failing unlock replaces
// any other result; otherwise a command returns its write's status and a
// query its read's (which may be a positive completion code).
#ifndef KORVEL_TRANSACTION_H
#define KORVEL_TRANSACTION_H

#include <array>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <type_traits>

#include "convert.h"
#include "korvel.h"
#include "korvel_model.h"
#include "kvisa.h"
#include "line_builder.h"

namespace korvel {

constexpr ViUInt32 kLockTimeoutMs = KORVEL_LOCK_TIMEOUT_MS;

// A new line; `capacity` counts the NUL.
inline LineBuilder line(const char* header, std::size_t capacity = LineBuilder::kShort) {
    LineBuilder built(capacity);
    built.text(header);
    return built;
}

// The one way to run a transaction: several steps under the session's
// exclusive lock, in order, stopping at the first that fails.
//
// The sequence takes its lines up front and finishes each with the session's
// terminator; when one cannot be built, its parameter status is the result
// and the lock is never taken, so nothing is sent. The lock is re-entrant in
// the I/O layer, so a nested driver call (call()) takes it again harmlessly.
class Sequence {
public:
    Sequence(ViSession vi, std::initializer_list<LineBuilder*> lines);
    // A sequence of nested calls and checks only.
    explicit Sequence(ViSession vi) : Sequence(vi, {}) {}
    ~Sequence();
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    bool locked() const { return locked_; }
    bool running() const { return locked_ && result_ >= 0; }

    // Sends one of the sequence's own lines; a line it was not given is
    // refused (VI_ERROR_SYSTEM_ERROR) rather than sent unfinished.
    Sequence& write(const LineBuilder& line) {
        if (accepts(line)) result_ = writeLine(line);
        return *this;
    }

    // A conversion that returns a status may refuse the reply: a negative
    // one becomes the result and stops the sequence.
    template <class Convert>
    Sequence& query(const LineBuilder& line, Convert&& convert) {
        if (!accepts(line)) return *this;
        Reply reply;
        result_ = queryLine(line, reply);
        if (result_ < 0) return *this;
        if constexpr (std::is_same_v<std::invoke_result_t<Convert&, const Reply&>, ViStatus>) {
            if (const ViStatus refused = convert(reply); refused < 0) result_ = refused;
        } else {
            convert(reply);
        }
        return *this;
    }

    // Runs a nested driver call under the held lock; its status becomes the
    // result and a negative one stops the sequence.
    template <class Call>
    Sequence& call(Call&& nested) {
        if (running()) result_ = nested();
        return *this;
    }

    // A check the call makes only once it holds the lock, so that a refused
    // lock's status comes first: when `valid` is false, `otherwise` becomes
    // the result and nothing more is sent.
    Sequence& check(bool valid, ViStatus otherwise) {
        if (running() && !valid) result_ = otherwise;
        return *this;
    }

    // Changes an attribute of the session itself, whenever the lock is held
    // and even after a failed step: it keeps the session in step with what
    // the supply may already have taken. Its status leaves the result alone.
    Sequence& setAttribute(ViAttr attribute, ViAttrState value);

    // Unlocks; a failing unlock's status replaces any other result.
    ViStatus finish();

private:
    bool accepts(const LineBuilder& line);
    // One exchange on the held lock.
    ViStatus writeLine(const LineBuilder& line);
    ViStatus queryLine(const LineBuilder& line, Reply& reply);

    // The longest call (the power-on settings) has six lines.
    static constexpr std::size_t kMaxLines = 8;

    ViSession vi_;
    std::array<const LineBuilder*, kMaxLines> lines_{};
    std::size_t lineCount_ = 0;
    ViStatus result_;
    bool locked_ = false;
};

// The write form with one line.
ViStatus command(ViSession vi, LineBuilder& line);
inline ViStatus command(ViSession vi, LineBuilder&& line) { return command(vi, line); }

// The query form with one line; `convert(const Reply&)` fills the outputs.
template <class Convert>
ViStatus query(ViSession vi, LineBuilder& line, Convert&& convert) {
    return Sequence(vi, {&line}).query(line, convert).finish();
}
template <class Convert>
ViStatus query(ViSession vi, LineBuilder&& line, Convert&& convert) {
    return query(vi, line, convert);
}

// Conversions as callables for query().
inline auto real(ViReal64* out) {
    return [out](const Reply& r) { *out = toReal(r.text); };
}
inline auto low16(ViUInt16* out) {
    return [out](const Reply& r) { *out = toLow16(r.text); };
}
inline auto low16(ViInt16* out) {
    return [out](const Reply& r) { *out = static_cast<ViInt16>(toLow16(r.text)); };
}
inline auto int32(ViInt32* out) {
    return [out](const Reply& r) { *out = toInt32(r.text); };
}
// A rating of the supply: a reply that is not a finite, non-negative number
// is refused (VI_ERROR_INV_RESPONSE) and `out` is left alone, so that a
// caller's fallback applies instead of limits lifted to infinity.
inline auto rating(ViReal64* out) {
    return [out](const Reply& r) -> ViStatus {
        const ViReal64 value = toReal(r.text);
        if (!(value >= 0.0 && value <= std::numeric_limits<ViReal64>::max())) return VI_ERROR_INV_RESPONSE;
        *out = value;
        return VI_SUCCESS;
    };
}
inline auto text(ViChar* out) {
    return [out](const Reply& r) { copyText(r, out); };
}

}  // namespace korvel

#endif
