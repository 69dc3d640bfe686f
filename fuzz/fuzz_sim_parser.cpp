// qrv-sim's command path on whatever a client may send: the bytes are cut
// into lines as the server cuts a connection's input (in reads whose size
// comes from the input), and each line goes where the server sends it: the
// control channel after the SIM:CONTROL handshake, otherwise the recorder,
// the ordered faults and the instrument. Sockets stay out: a DROP ends the
// input as a closed connection would, and delays and log waits are only
// parsed, never waited for.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "control_channel.h"
#include "faults.h"
#include "instrument.h"
#include "line_assembler.h"
#include "recorder.h"
#include "sim_clock.h"
#include "text_escape.h"

using namespace qrvsim;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct Simulator {
    SimClock clock;
    Instrument instrument{Instrument::Config{}, clock};
    Recorder recorder;
    Recorder adapterLog;
    Faults faults;
    ControlChannel control{instrument, clock, recorder, adapterLog, faults};
};

struct Client {
    LineAssembler input;
    bool control = false;
    bool closed = false;
    std::optional<uint64_t> lastRecord;
};

// The instrument's own replies are one line: a terminator inside one would
// split it for the client and shift every later reply.
void checkReply(const std::optional<std::string>& reply) {
    if (reply) check(reply->find_first_of("\r\n") == std::string::npos);
}

void handleLine(Simulator& sim, Client& c, const std::string& line, char terminator) {
    check(!line.empty() && line.find_first_of("\r\n") == std::string::npos);
    check(unescapeBytes(escapeBytes(line)) == line);
    if (c.control) {
        if (!ControlChannel::isControlCommand(line)) {
            checkReply(sim.instrument.execute(line));
            return;
        }
        ControlChannel::Result result = sim.control.run(line);
        std::string answer = result.reply;
        for (bool more = static_cast<bool>(result.stream); more;) more = result.stream(answer);
        // A deferred answer (a log or output wait) comes later, from the server.
        check(result.waitForRecords || result.waitForOutput || (!answer.empty() && answer.back() == '\n'));
        return;
    }
    if (ControlChannel::isControlHandshake(line)) {
        c.control = true;
        c.lastRecord.reset();
        check(sim.control.run(line).reply == "OK\n");
        return;
    }
    c.lastRecord = sim.recorder.add(line + terminator, Recorder::Origin{});
    const Faults::CannedReply* canned = sim.faults.cannedReply(line);
    const bool query = line.find('?') != std::string::npos || canned != nullptr;
    const Faults::Effect effect = sim.faults.effectFor(line, query);
    if (effect.drop) {
        c.closed = true;
        return;
    }
    if (!canned) checkReply(sim.instrument.execute(line));
}

void processLines(Simulator& sim, Client& c) {
    LineAssembler::Event event;
    while (!c.closed && c.input.next(event)) {
        switch (event.kind) {
            case LineAssembler::Event::Kind::Line: handleLine(sim, c, event.text, event.terminator); break;
            case LineAssembler::Event::Kind::EmptyLine:
                check(event.terminator == '\r' || event.terminator == '\n');
                if (c.control) break;
                if (c.lastRecord)
                    sim.recorder.extend(*c.lastRecord, event.terminator);
                else
                    c.lastRecord = sim.recorder.add(std::string(1, event.terminator), Recorder::Origin{});
                break;
            case LineAssembler::Event::Kind::Overlong:
                c.lastRecord.reset();
                sim.instrument.queueError(err::kSyntaxError);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte sets how the bytes arrive: 0 all at once, else in
    // reads of that many bytes; the rest is what the client sends.
    if (size == 0) return 0;
    const size_t chunk = data[0] == 0 ? size : data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    Simulator sim;
    Client client;
    size_t offset = 0;
    while (offset < bytes.size() && !client.closed) {
        const size_t n = chunk < bytes.size() - offset ? chunk : bytes.size() - offset;
        client.input.append(std::string_view(bytes).substr(offset, n));
        offset += n;
        processLines(sim, client);
    }
    if (!client.closed) (void)client.input.takeUnterminated();

    // The state report and the error queue stay well-formed whatever came in.
    const std::string state = sim.instrument.describe();
    check(state.find_first_of("\r\n") == std::string::npos);
    check(sim.instrument.errors().size() <= ErrorQueue::kCapacity);
    while (!sim.instrument.errors().empty()) {
        const std::string entry = sim.instrument.errors().pop();
        check(entry.find(',') != std::string::npos);
    }
    return 0;
}
