#ifndef QRVSIM_PROLOGIX_HOST_H
#define QRVSIM_PROLOGIX_HOST_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection.h"
#include "faults.h"
#include "gpib_bus.h"
#include "recorder.h"

namespace qrvsim {

// The adapter as one host sees it: the host's lines (adapter commands and
// escaped data for the addressed device), the adapter's settings, and a read
// in progress with its per-character wait. Each host link has its own
// settings, as if it had an adapter of its own on the shared bus.
class PrologixHost {
public:
    // Longest host line kept; the rest of a longer one is thrown away.
    static constexpr size_t kMaxHostLine = 1u << 16;

    PrologixHost(GpibBus& bus, Faults& faults, Recorder& hostLog, int address);

    // Bytes from the host; they are acted on by pump().
    void receive(std::string_view bytes);
    // Runs the host's lines and moves what the addressed device talks to the
    // host while a read lasts. Lines that come during a read wait for its end.
    void pump(Connection& link, const Recorder::Origin& origin);
    // When pump() has something to do without new input.
    std::optional<Clock::time_point> nextDeadline() const;

    struct Settings {
        int mode = 1;  // 1 controller, 0 device
        int address = 5;
        std::optional<int> secondary;  // 96..126
        int autoRead = 0;
        int eoi = 1;
        int eos = 0;
        int eotEnable = 0;
        int eotChar = 10;
        int readTimeoutMs = 500;
        int saveConfig = 1;
    };

private:
    enum class Until {
        Timeout,  // plain ++read: only the per-character wait ends it
        End,      // ++read eoi
        Byte      // ++read <char>
    };
    struct Read {
        Until until = Until::End;
        char byte = 0;
        GpibDevice* device = nullptr;
        Clock::time_point deadline;
    };

    // The next complete host line: its raw bytes (escapes kept) and the end
    // byte; false when none is complete yet.
    bool nextLine(std::string& raw, char& end);
    void handleLine(Connection& link, const std::string& raw, const Recorder::Origin& origin);
    void sendData(Connection& link, const std::string& raw, const Recorder::Origin& origin);
    void command(Connection& link, std::string_view text);
    void startRead(Until until, char byte);
    void continueRead(Connection& link);
    void settingsChanged();
    void answer(Connection& link, const std::string& text) { link.send(text + "\r\n"); }
    static void loseLink(Connection& link);

    GpibBus& bus_;
    Faults& faults_;
    Recorder& hostLog_;
    Settings settings_;
    Settings saved_;
    std::string input_;
    bool discarding_ = false;  // in the rest of an overlong line
    std::optional<uint64_t> lastHostRecord_;
    std::optional<Read> read_;
};

}  // namespace qrvsim

#endif
