// One Prologix-compatible GPIB adapter: its one byte stream (a terminal or a
// TCP connection), the protocol rules, and the mutex under which sessions to
// different addresses take turns on it. Sessions share it by reference; the
// last one to close closes the stream.
//
// The end of a reply: the adapter is set to append an end marker when the
// device asserts EOI (++eot_enable 1, ++eot_char kEndMarker); a marker byte
// ends the reply only when it is the last byte the adapter has sent, i.e.
// nothing else is waiting on the stream after it. A reply byte equal to the
// marker inside a reply is followed by the rest of the reply and is kept as
// data. The adapter stopping on its per-character wait (no marker) is never
// taken for an end: `++read eoi` is issued again until the marker comes or
// the session's deadline passes.
#ifndef KVISA_PROLOGIX_ADAPTER_H
#define KVISA_PROLOGIX_ADAPTER_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "deadline.h"
#include "gpib_board_setting.h"
#include "kvisa.h"
#include "unique_fd.h"

namespace kvisa {

constexpr ViByte kEndMarker = 0xFE;
// The adapter's own wait for each character of a reply (++read_tmo_ms).
// Short, so that an address with no device costs little (a search of a
// whole bus); a device slower than this is simply asked again.
constexpr int kAdapterCharWaitMs = 200;
// Silence after which the adapter has surely given up its read.
constexpr int kAdapterGaveUpMs = kAdapterCharWaitMs + 150;

// The bytes of one data line to the adapter: CR, LF, ESC and '+' each
// preceded by ESC, then the unescaped LF that ends the line.
void escapeDataLine(const ViByte* data, size_t size, std::vector<ViByte>& out);

// A GPIB address as the adapter takes it: primary 0..30, secondary -1 or 0..30.
struct GpibAddress {
    int primary = 0;
    int secondary = -1;
    bool operator==(const GpibAddress& o) const { return primary == o.primary && secondary == o.secondary; }
};

class PrologixAdapter {
public:
    // Connects, takes the per-adapter lock file (VI_ERROR_RSRC_BUSY when
    // another process holds it) and sets the adapter up as a controller.
    static ViStatus open(const BoardSetting& setting, ViUInt32 timeoutMs, std::shared_ptr<PrologixAdapter>& out);
    // For tests and fuzzing: an adapter over a stream that is already open.
    explicit PrologixAdapter(UniqueFd stream, bool isSocket);
    ~PrologixAdapter() = default;
    PrologixAdapter(const PrologixAdapter&) = delete;
    PrologixAdapter& operator=(const PrologixAdapter&) = delete;

    // Each call takes the adapter for its whole exchange, waiting for it up to
    // the deadline.
    ViStatus write(const GpibAddress& to, const ViByte* data, size_t size, const Deadline& deadline, size_t& sent);
    // One whole reply of `from` (up to the end marker). On an error, `reply`
    // holds what came before it.
    ViStatus read(const GpibAddress& from, const Deadline& deadline, std::vector<ViByte>& reply, bool& ended);
    ViStatus clear(const GpibAddress& device, const Deadline& deadline);
    ViStatus trigger(const GpibAddress& device, const Deadline& deadline);
    ViStatus serialPoll(const GpibAddress& device, const Deadline& deadline, ViUInt16& stb);

    bool lost() const;
    const std::string& key() const { return key_; }

    // The adapter's controller set-up, sent once after connecting.
    ViStatus setUp(const Deadline& deadline, bool onSerial);

private:
    class Turn;

    ViStatus sendRaw(const ViByte* p, size_t n, const Deadline& deadline, size_t& sent);
    ViStatus sendText(const char* text, const Deadline& deadline);
    ViStatus select(const GpibAddress& a, const Deadline& deadline);
    ViStatus settle(const Deadline& deadline);
    ViStatus readLine(const Deadline& deadline, std::string& line);
    // Reads what is there (waiting up to `waitMs`, -1 the deadline);
    // VI_ERROR_TMO for a quiet stream.
    ViStatus receiveSome(ViByte* buf, size_t size, const Deadline& deadline, int waitMs, size_t& got);
    bool moreWaiting() const;
    ViStatus failLost();

    // Whose turn it is: a flag under a plain mutex, waited for on a condition
    // variable with the exchange's deadline.
    std::mutex turnMutex_;
    std::condition_variable turnFree_;
    bool busy_ = false;
    UniqueFd stream_;
    UniqueFd lockFile_;
    bool isSocket_;
    // Read without the mutex: an open must not wait out another session's reply.
    std::atomic<bool> lost_{false};
    // A line went out part-way: the adapter holds half of it, so nothing
    // more may follow on this connection.
    bool broken_ = false;
    // A read ended early (timeout, termination): the adapter may still be
    // sending, and the device may still owe that reply.
    bool unsettled_ = false;
    // The last ++read sent or byte received: the adapter gives its read up
    // kAdapterGaveUpMs after it.
    Deadline::Clock::time_point lastTraffic_{};
    bool addressKnown_ = false;
    GpibAddress addressed_;
    std::vector<GpibAddress> owing_;
    std::string key_;
};

class Link;
// The link of one device behind `adapter` (link_prologix.cpp); also the seam
// the adapter-stream fuzz target reads through.
std::unique_ptr<Link> makeAdapterLink(std::shared_ptr<PrologixAdapter> adapter, const GpibAddress& address);

}  // namespace kvisa

#endif
