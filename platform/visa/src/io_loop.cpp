#include "io_loop.h"

#include <cstring>

#include "session.h"

namespace kvisa {
namespace {

// Writes up to this size (with the terminator) are joined into one.
constexpr size_t kJoinedWriteMax = 512;

bool readsEndAtTermchar(const Session& s) {
    if (s.attrs.termcharEn) return true;
    return s.name.kind == LinkKind::Serial && s.attrs.endIn == VI_ASRL_END_TERMCHAR;
}

}  // namespace

ViStatus readMessage(Session& s, ViByte* buf, ViUInt32 count, ViUInt32& ret) {
    const bool stopAtTerm = readsEndAtTermchar(s);
    const ViByte term = s.attrs.termchar;
    size_t got = 0;
    ret = 0;
    if (count == 0) return VI_SUCCESS_MAX_CNT;

    // Bytes kept from the previous read come first.
    if (!s.kept.empty()) {
        size_t n = s.kept.size() < count ? s.kept.size() : count;
        const void* hit = stopAtTerm ? std::memchr(s.kept.data(), term, n) : nullptr;
        if (hit != nullptr) n = static_cast<size_t>(static_cast<const ViByte*>(hit) - s.kept.data()) + 1;
        std::memcpy(buf, s.kept.data(), n);
        s.kept.consume(n);
        got = n;
        ret = static_cast<ViUInt32>(got);
        if (hit != nullptr) return VI_SUCCESS_TERM_CHAR;
    }
    if (got == count) return VI_SUCCESS_MAX_CNT;

    // One deadline for the whole call: a peer that trickles bytes cannot
    // stretch a read past the timeout.
    const Deadline deadline(s.attrs.tmoMs, s.abortFd.get());
    for (;;) {
        size_t n = 0;
        bool end = false;
        const ViStatus st = s.link->receive(buf + got, count - got, deadline, n, end);
        if (st < 0) return st;  // ret already counts what arrived before
        if (stopAtTerm) {
            const void* hit = std::memchr(buf + got, term, n);
            if (hit != nullptr) {
                const size_t upto = static_cast<size_t>(static_cast<const ViByte*>(hit) - buf) + 1;
                s.kept.append(buf + upto, got + n - upto);
                ret = static_cast<ViUInt32>(upto);
                return VI_SUCCESS_TERM_CHAR;
            }
        }
        got += n;
        ret = static_cast<ViUInt32>(got);
        if (end) return VI_SUCCESS;
        if (got == count) return VI_SUCCESS_MAX_CNT;
    }
}

ViStatus writeMessage(Session& s, const ViByte* buf, ViUInt32 count, ViUInt32& ret) {
    ret = 0;
    // Whatever we sent now would be read as the rest of the broken line: two
    // commands glued into one, reported as written. The session stays refused
    // until it is closed; a new session starts a clean line (on a socket the
    // instrument sees the broken line end with the old connection).
    if (s.outputBroken) return VI_ERROR_IO;
    const Deadline deadline(s.attrs.tmoMs, s.abortFd.get());
    size_t sent = 0;
    const bool addTermchar = s.name.kind == LinkKind::Serial && s.attrs.endOut == VI_ASRL_END_TERMCHAR;
    // A lost connection takes the broken line with it; anything else that
    // stops a line after its first byte leaves it open at the instrument.
    auto stopped = [&s](ViStatus st, bool partSent) {
        if (partSent && st != VI_ERROR_CONN_LOST) s.outputBroken = true;
        return st;
    };
    // A command line and its terminator go out in one write when they fit
    // here: half the system calls of a query on a serial link.
    ViByte joined[kJoinedWriteMax];
    if (addTermchar && count < sizeof joined) {
        if (count > 0) std::memcpy(joined, buf, count);
        joined[count] = s.attrs.termchar;
        const ViStatus st = s.link->send(joined, count + 1, deadline, sent);
        // The terminator is not the caller's byte: it never counts as written.
        ret = static_cast<ViUInt32>(sent < count ? sent : count);
        return st < 0 ? stopped(st, sent > 0) : VI_SUCCESS;
    }
    ViStatus st = s.link->send(buf, count, deadline, sent);
    ret = static_cast<ViUInt32>(sent);
    if (st < 0) return stopped(st, sent > 0);
    if (addTermchar) {
        size_t one = 0;
        st = s.link->send(&s.attrs.termchar, 1, deadline, one);
        if (st < 0) return stopped(st, count > 0);
    }
    return VI_SUCCESS;
}

void discardInput(Session& s, ViUInt16 mask) {
    if (mask & (VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD)) s.kept.clear();
    if (mask & VI_IO_IN_BUF_DISCARD) s.link->discardInput();
}

}  // namespace kvisa
