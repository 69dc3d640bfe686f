// The command transaction, written once: exclusive lock, line, write,
// (discard stale input, read, convert), unlock, and the status rule.
//
// Status rule: a failing lock returns its status and sends nothing; a failing
// write or read ends the exchange with its status; a failing unlock replaces
// any other result; otherwise a command returns its write's status and a
// query its read's (which may be a positive completion code).
#ifndef KORVEL_TRANSACTION_H
#define KORVEL_TRANSACTION_H

#include <initializer_list>
#include <limits>
#include <type_traits>

#include "convert.h"
#include "korvel.h"
#include "kvisa.h"
#include "line_builder.h"

namespace korvel {

constexpr ViUInt32 kLockTimeoutMs = 7000;

// Holds the session's exclusive lock for a scope. The lock is re-entrant in
// the I/O layer, so functions that hold it may call others that take it too.
class SessionLock {
public:
    explicit SessionLock(ViSession vi);
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    bool held() const { return status_ >= 0 && !released_; }
    ViStatus status() const { return status_; }
    // Unlocks; a failing unlock's status replaces `result`.
    ViStatus release(ViStatus result);

private:
    ViSession vi_;
    ViStatus status_;
    bool released_ = false;
};

// A new line; `capacity` counts the NUL.
inline LineBuilder line(const char* header, std::size_t capacity = LineBuilder::kShort) {
    LineBuilder built(capacity);
    built.text(header);
    return built;
}

// The line end the driver adds on this session's own link: "\r" on a LAN
// socket, nothing on serial (the I/O layer ends each write there) or GPIB.
// It follows the session, never the last open: sessions on different links
// live side by side, opened and closed on any thread.
const char* lineTerminator(ViSession vi);

// Finishes every line with the session's terminator and returns the first
// refusal, so that a call whose later line could not be built sends nothing
// at all.
ViStatus prepare(ViSession vi, std::initializer_list<LineBuilder*> lines);

// One exchange on a session whose lock is held.
ViStatus writeLine(ViSession vi, const LineBuilder& line);
ViStatus queryLine(ViSession vi, const LineBuilder& line, Reply& reply);

// Several exchanges under one lock, in order, stopping at the first write or
// read that fails. Lines must have been prepared.
class Sequence {
public:
    explicit Sequence(ViSession vi) : vi_(vi), lock_(vi), result_(lock_.status()) {}

    bool locked() const { return lock_.held(); }
    bool running() const { return lock_.held() && result_ >= 0; }

    Sequence& write(const LineBuilder& line) {
        if (running()) result_ = writeLine(vi_, line);
        return *this;
    }

    // A conversion that returns a status may refuse the reply: a negative
    // one becomes the result and stops the sequence.
    template <class Convert>
    Sequence& query(const LineBuilder& line, Convert&& convert) {
        if (!running()) return *this;
        Reply reply;
        result_ = queryLine(vi_, line, reply);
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

    ViStatus finish() { return lock_.held() ? lock_.release(result_) : result_; }

private:
    ViSession vi_;
    SessionLock lock_;
    ViStatus result_;
};

// The write form with one line.
ViStatus command(ViSession vi, LineBuilder& line);
inline ViStatus command(ViSession vi, LineBuilder&& line) { return command(vi, line); }

// The query form with one line; `convert(const Reply&)` fills the outputs.
template <class Convert>
ViStatus query(ViSession vi, LineBuilder& line, Convert&& convert) {
    if (ViStatus refused = prepare(vi, {&line}); refused < 0) return refused;
    return Sequence(vi).query(line, convert).finish();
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
