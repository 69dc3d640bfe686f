#ifndef QRVSIM_CONTROL_CHANNEL_H
#define QRVSIM_CONTROL_CHANNEL_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "connection.h"
#include "faults.h"
#include "instrument.h"
#include "recorder.h"
#include "sim_clock.h"

namespace qrvsim {

// The SIM: commands a test sends on its control connection.
class ControlChannel {
public:
    ControlChannel(Instrument& instrument, SimClock& clock, Recorder& recorder, Recorder& adapterLog, Faults& faults)
        : instrument_(instrument), clock_(clock), recorder_(recorder), adapterLog_(adapterLog), faults_(faults) {}

    static bool isControlHandshake(std::string_view line);
    static bool isControlCommand(std::string_view line);

    struct Result {
        std::string reply;            // complete, line feeds included; empty when deferred or streamed
        Connection::Producer stream;  // a log dump, sent piece by piece
        // SIM:LOG:WAIT: answer with the log once it holds this many records or
        // the deadline passes.
        std::optional<size_t> waitForRecords;
        bool adapterLog = false;  // ... of the adapter's host lines
        // SIM:OUTPUT:WAIT: answer once no reply is held for an ordinary client.
        bool waitForOutput = false;
        int waitMs = 0;
    };
    Result run(std::string_view line);

    // The SIM:LOG? answer: the count, then one escaped record per line. A
    // full recorder's answer is many times what a connection may hold queued,
    // so it is escaped piece by piece from a copy of the records taken now.
    Connection::Producer logDump() const;
    // SIM:LOG:ORIGIN?: as logDump, each record preceded by its client number
    // and its arrival window in microseconds.
    Connection::Producer originDump() const;
    // SIM:ADAPTER:LOG?: as logDump, for the lines hosts sent the GPIB adapter.
    Connection::Producer adapterLogDump() const;

private:
    Instrument& instrument_;
    SimClock& clock_;
    Recorder& recorder_;
    Recorder& adapterLog_;
    Faults& faults_;
};

}  // namespace qrvsim

#endif
