/*
 * Bus writes become executed messages here, and their replies wait to be read byte by byte. Data
 * flows from listen(), through the line assembler or the END path, into run(), which records the
 * message, executes it and queues the reply as a chunk that talk() hands out. input_ holds text
 * still waiting for its end, output_ holds replies in the order their messages ran, and queued_
 * equals the unsent bytes in output_, so clear() has to reset them together.
 */
#include "gpib_device.h"

#include "error_queue.h"
#include "response.h"

namespace qrvsim {

namespace {

constexpr uint8_t kMessageAvailable = 0x10;

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

GpibDevice::Outcome GpibDevice::listen(std::string_view bytes, bool end, const Recorder::Origin& origin,
                                       Faults& faults) {
    Outcome outcome;
    if (end) {
        // END closes the message whatever it holds; the line ends just before
        // it are its terminator.
        std::string record = input_.takeUnterminated();
        record.append(bytes);
        if (record.size() > LineAssembler::kMaxLine) {
            lastRecord_.reset();
            instrument_.queueError(err::kSyntaxError);
            return outcome;
        }
        // For "X\r\n" the length falls from 3 to 1, so run() gets "X" as the message and all three
        // bytes as the record. Line ends with other text after them stay in the message.
        size_t length = record.size();
        while (length > 0 && isLineEnd(record[length - 1])) --length;
        if (length == 0) {
            for (char c : record) strayTerminator(c, origin);
            return outcome;
        }
        run(record.substr(0, length), record, origin, faults, outcome);
        return outcome;
    }
    input_.append(bytes);
    LineAssembler::Event event;
    // A dropped message stops the loop, so lines after it are not run by this call.
    while (!outcome.dropLink && input_.next(event)) {
        switch (event.kind) {
            case LineAssembler::Event::Kind::Line:
                run(event.text, event.text + event.terminator, origin, faults, outcome);
                break;
            case LineAssembler::Event::Kind::EmptyLine: strayTerminator(event.terminator, origin); break;
            case LineAssembler::Event::Kind::Overlong:
                lastRecord_.reset();
                instrument_.queueError(err::kSyntaxError);
                break;
        }
    }
    return outcome;
}

void GpibDevice::strayTerminator(char terminator, const Recorder::Origin& origin) {
    if (!recorder_) return;
    // As on the other links, "X\r\n" or a doubled terminator belongs to the line before it.
    if (lastRecord_)
        recorder_->extend(*lastRecord_, terminator);
    else
        lastRecord_ = recorder_->add(std::string(1, terminator), origin);
}

void GpibDevice::run(const std::string& message, const std::string& record, const Recorder::Origin& origin,
                     Faults& faults, Outcome& outcome) {
    // The record is added first, so a message that a fault then drops is still in the log.
    if (recorder_) lastRecord_ = recorder_->add(record, origin);
    Response response = respond(instrument_, faults, message);
    if (response.drop) {
        outcome.dropLink = true;
        return;
    }
    if (!response.bytes || response.bytes->empty()) {
        // A reply cut before its first byte leaves nothing to wait for.
        if (response.cut) outcome.dropLink = true;
        return;
    }
    // A controller that never reads cannot make us hold its replies without bound.
    if (queued_ + response.bytes->size() > kMaxQueued) return;
    // Empty replies have returned above, so a queued chunk has at least one byte for talk() to
    // take.
    queued_ += response.bytes->size();
    output_.push_back({std::move(*response.bytes), 0, Clock::now() + response.delay, response.ended, response.cut});
}

std::optional<GpibDevice::Talked> GpibDevice::talk(Clock::time_point now) {
    // Only the front reply is looked at: a later one that is ready waits behind one still held,
    // which keeps replies in order.
    if (output_.empty() || output_.front().ready > now) return std::nullopt;
    Chunk& chunk = output_.front();
    Talked out;
    out.byte = chunk.bytes[chunk.offset++];
    --queued_;
    if (chunk.offset == chunk.bytes.size()) {
        // The flags are copied before pop_front(), which destroys the chunk they are read from.
        out.end = chunk.end;
        out.cutHere = chunk.cut;
        output_.pop_front();
    }
    return out;
}

std::optional<Clock::time_point> GpibDevice::nextByteAt() const {
    if (output_.empty()) return std::nullopt;
    return output_.front().ready;
}

std::optional<Clock::time_point> GpibDevice::releaseAfter(Clock::time_point now) const {
    for (const Chunk& c : output_) {
        if (c.ready > now) return c.ready;
    }
    return std::nullopt;
}

void GpibDevice::clear() {
    input_.takeUnterminated();
    output_.clear();
    queued_ = 0;
    lastRecord_.reset();
}

void GpibDevice::trigger() { instrument_.groupTrigger(); }

uint8_t GpibDevice::serialPoll(Clock::time_point now) {
    // Ramps and protection are brought up to the present first, since statusByte() only reads what
    // is already there.
    instrument_.update();
    uint8_t stb = instrument_.statusByte();
    if (!output_.empty() && output_.front().ready <= now) stb |= kMessageAvailable;
    return stb;
}

}  // namespace qrvsim
