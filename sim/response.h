#ifndef QRVSIM_RESPONSE_H
#define QRVSIM_RESPONSE_H

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "faults.h"
#include "instrument.h"

namespace qrvsim {

// What the supply does with one program message once the faults ordered for
// it have had their say; every face delivers it in its own way.
struct Response {
    bool drop = false;  // not run; the link it came on goes down
    // The bytes to send, when there are any (terminator included where the
    // supply adds one).
    std::optional<std::string> bytes;
    // The supply ended the reply as it should (its terminator, or END on a
    // bus); false for a canned reply without one and for a cut reply.
    bool ended = true;
    bool cut = false;  // after `bytes` the link goes down
    std::chrono::milliseconds delay{0};
};

// Runs one message (without its terminator) on `instrument`, applying the
// canned replies and faults.
Response respond(Instrument& instrument, Faults& faults, std::string_view message);

}  // namespace qrvsim

#endif
