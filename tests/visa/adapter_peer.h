// A Prologix-compatible adapter played by the test, over loopback TCP or a
// pseudo-terminal, with scripted devices behind it. It follows the adapter's
// rules (escapes, ++ commands, EOI marker after ++read eoi when enabled) and
// records what reached it, so tests see the exact bytes.
#ifndef KVISA_TEST_ADAPTER_PEER_H
#define KVISA_TEST_ADAPTER_PEER_H

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers.h"

namespace peers {

class AdapterPeer {
public:
    enum class Over {
        Tcp,
        Pty
    };
    // `reply` answers a message (as the device received it) sent to an
    // address; an empty string means no reply is queued.
    using Reply = std::function<std::string(int address, const std::string& message)>;

    AdapterPeer(Over over, Reply reply);
    ~AdapterPeer();
    AdapterPeer(const AdapterPeer&) = delete;
    AdapterPeer& operator=(const AdapterPeer&) = delete;

    // The board setting that reaches this adapter ("prologix:127.0.0.1:N").
    std::string setting() const;
    unsigned port() const { return port_; }
    const std::string& ptyPath() const { return pty_.slavePath(); }

    // Every line the adapter took: "++cmd ..." as sent, data as
    // "<address>:<bytes>".
    std::vector<std::string> log() const;
    // The next `n` reads of a reply answer as an adapter whose per-character
    // wait ran out: nothing.
    void withholdReads(int n);
    // Pulls the cable: the connection (or the terminal's master) closes.
    void pull();
    // Waits until the log has at least `n` entries (bounded by a safety limit).
    bool waitForLog(size_t n) const;

private:
    void run();
    void handleLine(const std::string& line, bool command);
    void sendBack(const std::string& bytes);

    Over over_;
    Reply reply_;
    Fd listener_;
    unsigned port_ = 0;
    Pty pty_;
    Fd slaveHeld_;
    Fd conn_;
    Fd wakeRead_, wakeWrite_;
    bool pullRequested_ = false;
    bool stopping_ = false;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> log_;
    std::map<int, std::string> queued_;  // address -> reply waiting for ++read
    int withheld_ = 0;
    int address_ = -1;
    bool eotEnable_ = false;
    int eotChar_ = 0;
    bool pulled_ = false;
};

}  // namespace peers

#endif
