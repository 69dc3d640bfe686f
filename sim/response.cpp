/*
 * Turns one message into the bytes, delay and link action that a face carries out. A canned reply
 * stands in for running the instrument, a fault's replacement overrides either, and silence and
 * cutting come last.
 */
#include "response.h"

#include <algorithm>

namespace qrvsim {

Response respond(Instrument& instrument, Faults& faults, std::string_view message) {
    Response out;
    const Faults::CannedReply* canned = faults.cannedReply(message);
    const bool query = message.find('?') != std::string_view::npos || canned != nullptr;
    Faults::Effect effect = faults.effectFor(message, query);
    if (effect.drop) {
        out.drop = true;
        return out;
    }
    std::optional<std::string> reply;
    bool terminate = true;
    if (canned) {
        reply = canned->bytes;
        terminate = canned->terminate;
    } else {
        // The command takes effect here even if its reply is then replaced, silenced or cut.
        reply = instrument.execute(message);
    }
    if (effect.replacement) {
        reply = effect.replacement;
        terminate = true;
    }
    out.delay = std::chrono::milliseconds(effect.delayMs);
    if (reply && terminate) *reply += instrument.terminator();
    out.ended = terminate;
    // The limit counts the terminator too: "12.5" plus "\n" cut after 4 leaves "12.5". A silenced
    // reply yields empty bytes here, not none.
    if (effect.cutAfter) {
        std::string part = reply && !effect.silent ? std::move(*reply) : std::string();
        part.resize(std::min(part.size(), *effect.cutAfter));
        out.bytes = std::move(part);
        out.cut = true;
        out.ended = false;
        return out;
    }
    if (reply && !effect.silent) out.bytes = std::move(reply);
    return out;
}

}  // namespace qrvsim
