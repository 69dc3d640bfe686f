#ifndef QRVSIM_GPIB_DEVICE_H
#define QRVSIM_GPIB_DEVICE_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "faults.h"
#include "instrument.h"
#include "line_assembler.h"
#include "recorder.h"

namespace qrvsim {

using Clock = std::chrono::steady_clock;

// A supply as a device on the bus behind the adapter: it listens to bus
// writes, cuts them into program messages, runs them and keeps its replies
// in an output queue until a controller makes it talk.
//
// A message ends at the byte sent with END (EOI); a CR or LF inside such a
// write is data, so text with line ends reaches the supply whole. Bytes that
// come without END are cut at CR or LF, as on the other links.
class GpibDevice {
public:
    // `recorder` may be null: only the supply the other faces share keeps a
    // wire log.
    GpibDevice(int address, Instrument& instrument, Recorder* recorder)
        : address_(address), instrument_(instrument), recorder_(recorder) {}

    int address() const { return address_; }
    Instrument& instrument() { return instrument_; }

    // What listening to one write did to the link it came over.
    struct Outcome {
        bool dropLink = false;  // DROP: the message was lost and the host link goes down
    };
    Outcome listen(std::string_view bytes, bool end, const Recorder::Origin& origin, Faults& faults);

    // One byte the device can send now, with END on it or not.
    struct Talked {
        char byte = 0;
        bool end = false;
        bool cutHere = false;  // a cut reply's last byte: the host link goes down after it
    };
    std::optional<Talked> talk(Clock::time_point now);
    // When the next byte will be there, if one is queued at all.
    std::optional<Clock::time_point> nextByteAt() const;
    // A reply is queued but may not be sent yet (a SLOW fault holds it).
    bool holding(Clock::time_point now) const { return releaseAfter(now).has_value(); }
    // When the first reply held back at `now` becomes ready.
    std::optional<Clock::time_point> releaseAfter(Clock::time_point now) const;

    // Selected device clear: input and output are thrown away.
    void clear();
    // Group execute trigger.
    void trigger();
    // The status byte a serial poll reads; MAV (bit 4) while a reply waits.
    uint8_t serialPoll(Clock::time_point now);

private:
    void strayTerminator(char terminator, const Recorder::Origin& origin);
    void run(const std::string& message, const std::string& record, const Recorder::Origin& origin, Faults& faults,
             Outcome& outcome);

    struct Chunk {
        std::string bytes;
        size_t offset = 0;
        Clock::time_point ready;
        bool end = true;
        bool cut = false;
    };
    static constexpr size_t kMaxQueued = 1u << 20;

    int address_;
    Instrument& instrument_;
    Recorder* recorder_;
    LineAssembler input_;
    std::optional<uint64_t> lastRecord_;
    std::deque<Chunk> output_;
    size_t queued_ = 0;
};

}  // namespace qrvsim

#endif
