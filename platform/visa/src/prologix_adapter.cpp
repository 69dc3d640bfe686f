/*
 * Carries GPIB exchanges over a single adapter's byte stream, a TCP socket or a raw terminal.
 * Opening takes a lock file that keeps other processes out, then connects and sends the controller
 * set-up. Within the process, each public exchange holds a Turn from start to finish, and the
 * stream, the selected address and the recovery flags are touched under it. An exchange first
 * settles what an earlier one left behind, then selects the device, then sends its own line and
 * reads a reply if one is due. Failures are remembered as lost, broken or unsettled, and the next
 * exchange acts on that state before it sends anything.
 */
#include "prologix_adapter.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "lock_folder.h"
#include "poll_wait.h"
#include "resolve_host.h"

namespace kvisa {

// The adapter for one exchange; released on every way out.
class PrologixAdapter::Turn {
public:
    // Waits until no other exchange is running, or until the deadline passes; the caller must test
    // held() before touching the stream. The mutex guards only the flag and is not kept during the
    // exchange, so waiting sessions can still time out. A Turn does not nest: a second one on the
    // same thread would wait for the first, which is why the private helpers rely on their
    // caller's.
    Turn(PrologixAdapter& a, const Deadline& d) : a_(a) {
        std::unique_lock<std::mutex> lock(a_.turnMutex_);
        const auto free = [this] { return !a_.busy_; };
        if (d.infinite())
            a_.turnFree_.wait(lock, free);
        else if (!a_.turnFree_.wait_for(lock, d.left(), free))
            return;
        a_.busy_ = true;
        held_ = true;
    }
    ~Turn() {
        // A Turn that timed out never owned busy_; clearing it here would let a second exchange in
        // beside the running one.
        if (!held_) return;
        {
            std::lock_guard<std::mutex> lock(a_.turnMutex_);
            a_.busy_ = false;
        }
        // One waiter is enough to wake, because only one can take the adapter next.
        a_.turnFree_.notify_one();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    bool held() const { return held_; }

private:
    PrologixAdapter& a_;
    bool held_ = false;
};

namespace {

constexpr ViByte kEsc = 27;

// Tries the resolved addresses in order until one connects. One deadline covers all of them, so
// running out of time on one address ends the whole attempt instead of moving on to the next.
// `out` is set only on success.
ViStatus connectTcp(const BoardSetting& s, const Deadline& deadline, UniqueFd& out) {
    AddressList list;
    if (const ViStatus st = resolveHost(s.host, s.numericHost, s.port, list); st < 0) return st;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
        if (!fd.valid()) continue;
        int rc;
        do {
            rc = ::connect(fd.get(), ai->ai_addr, ai->ai_addrlen);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            if (errno != EINPROGRESS) continue;
            const Ready r = waitReady(fd.get(), POLLOUT, deadline);
            if (r == Ready::TimedOut) return VI_ERROR_TMO;
            // A non-blocking connect reports its end as writability whether it succeeded or not,
            // so SO_ERROR has to be read to tell a connection from a refusal.
            int err = 0;
            socklen_t len = sizeof err;
            if (r != Ready::Yes || getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) continue;
        }
        // Commands are short lines that often wait for an answer; without this the kernel could
        // hold one back until earlier data is acknowledged.
        const int one = 1;
        setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        out = std::move(fd);
        return VI_SUCCESS;
    }
    return VI_ERROR_RSRC_NFOUND;
}

ViStatus openTerminal(const BoardSetting& s, UniqueFd& out) {
    // O_NOCTTY keeps the device from becoming our controlling terminal. O_NONBLOCK makes reads and
    // writes return EAGAIN, which the send and receive loops need so that their waiting happens in
    // poll() under the deadline.
    UniqueFd fd(::open(s.devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return VI_ERROR_RSRC_NFOUND;
    // Only a terminal is an adapter; a mistyped path must never be written to.
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd.get())) return VI_ERROR_RSRC_NFOUND;
    termios t{};
    if (tcgetattr(fd.get(), &t) != 0) return VI_ERROR_IO;
    // The USB model ignores the line settings; raw mode keeps every byte as sent.
    cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a missing carrier is not taken for a hang-up;
    // CREAD enables receiving.
    t.c_cflag |= CLOCAL | CREAD;
    // With VMIN at 0 a read on an idle terminal would return 0, which receiveSome() takes for a
    // hang-up. With 1 it fails with EAGAIN instead.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    if (tcsetattr(fd.get(), TCSANOW, &t) != 0) return VI_ERROR_IO;
    out = std::move(fd);
    return VI_SUCCESS;
}

// One process at a time per adapter: two programs interleaving lines on one
// adapter would send each other's commands to each other's instruments.
ViStatus lockAdapter(const std::string& key, UniqueFd& out) {
    UniqueFd folder;
    if (const ViStatus st = openLockFolder(folder); st < 0) return st;
    std::string name = "adapter-";
    for (char c : key) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        // Replacing '/' keeps the name a single component inside the lock folder: a key of
        // /dev/ttyUSB0 would give adapter-_dev_ttyUSB0.lock.
        name.push_back(plain ? c : '_');
    }
    if (name.size() > 200) name.resize(200);
    name += ".lock";
    UniqueFd fd(openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return VI_ERROR_SYSTEM_ERROR;
    // LOCK_NB reports a busy adapter at once; the open timeout is not spent waiting for another
    // process to finish.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? VI_ERROR_RSRC_BUSY : VI_ERROR_SYSTEM_ERROR;
    out = std::move(fd);
    return VI_SUCCESS;
}

// Errors after which the stream is of no more use, and which therefore close it through
// failLost(). EIO is what a terminal gives once its device has gone.
bool isLostErrno(int e) { return e == EPIPE || e == ECONNRESET || e == ETIMEDOUT || e == ENOTCONN || e == EIO; }

}  // namespace

// Escaping '+' keeps data that begins with "++" from being read as an adapter command, and
// escaping LF keeps it from ending the line early. The three bytes A, +, LF become six: A, ESC, +,
// ESC, LF, and the bare LF that ends the line.
void escapeDataLine(const ViByte* data, size_t size, std::vector<ViByte>& out) {
    out.clear();
    out.reserve(size + size / 8 + 1);
    for (size_t i = 0; i < size; ++i) {
        const ViByte b = data[i];
        if (b == '\r' || b == '\n' || b == kEsc || b == '+') out.push_back(kEsc);
        out.push_back(b);
    }
    out.push_back('\n');
}

PrologixAdapter::PrologixAdapter(UniqueFd stream, bool isSocket) : stream_(std::move(stream)), isSocket_(isSocket) {}

// The lock comes first, so a process that loses the race never disturbs an adapter in use. The
// deadline starts after it and is shared by connecting and set-up. On any failure the local
// descriptors, or the half-built adapter, close on return and free the lock; `out` is left
// untouched.
ViStatus PrologixAdapter::open(const BoardSetting& setting, ViUInt32 timeoutMs, std::shared_ptr<PrologixAdapter>& out) {
    const bool onSerial = setting.kind == AdapterKind::PrologixSerial;
    UniqueFd lock;
    if (const ViStatus st = lockAdapter(setting.key(), lock); st < 0) return st;
    const Deadline deadline(timeoutMs);
    UniqueFd fd;
    const ViStatus st = onSerial ? openTerminal(setting, fd) : connectTcp(setting, deadline, fd);
    if (st < 0) return st;
    auto adapter = std::make_shared<PrologixAdapter>(std::move(fd), !onSerial);
    adapter->lockFile_ = std::move(lock);
    adapter->key_ = setting.key();
    if (const ViStatus s = adapter->setUp(deadline, onSerial); s < 0) return s;
    out = std::move(adapter);
    return VI_SUCCESS;
}

// Nothing is read back, so success means that the settings were sent, not that an adapter has
// acted on them.
ViStatus PrologixAdapter::setUp(const Deadline& deadline, bool onSerial) {
    Turn turn(*this, deadline);
    if (!turn.held()) return VI_ERROR_TMO;
    // The USB model would otherwise write every setting below to its EEPROM.
    if (onSerial) {
        if (const ViStatus st = sendText("++savecfg 0\n", deadline); st < 0) return st;
    }
    // Controller; no read after every write (we ask with ++read eoi); EOI on
    // the last byte and no terminator added, so lines reach the device as
    // built; the marker after EOI; the adapter's own per-character wait.
    char text[160];
    std::snprintf(text, sizeof text,
                  "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 1\n++eot_char %u\n++read_tmo_ms %d\n",
                  static_cast<unsigned>(kEndMarker), kAdapterCharWaitMs);
    return sendText(text, deadline);
}

bool PrologixAdapter::lost() const { return lost_.load(); }

// To be called with the Turn held, since it closes the descriptor the exchange is using. From then
// on settle() turns every exchange away before it reaches the closed stream.
ViStatus PrologixAdapter::failLost() {
    // Every session on this adapter sees the loss from now on; the lock file
    // goes with the stream so a new connection can take it.
    lost_ = true;
    stream_.reset();
    lockFile_.reset();
    return VI_ERROR_CONN_LOST;
}

// Writes first and waits only when the stream is full. `sent` counts the bytes the kernel took,
// also on failure, so that callers can tell an untouched stream from a line cut in half.
ViStatus PrologixAdapter::sendRaw(const ViByte* p, size_t n, const Deadline& deadline, size_t& sent) {
    sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL turns a closed connection into EPIPE, which is handled below; otherwise
        // SIGPIPE could end the whole process.
        const ssize_t w = isSocket_ ? ::send(stream_.get(), p + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT)
                                    : ::write(stream_.get(), p + sent, n - sent);
        if (w > 0) {
            sent += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && isLostErrno(errno)) return failLost();
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return VI_ERROR_IO;
        if (const ViStatus waited = awaitReady(stream_.get(), POLLOUT, deadline); waited < 0) {
            if (sent > 0) broken_ = true;
            return waited;
        }
    }
    return VI_SUCCESS;
}

ViStatus PrologixAdapter::sendText(const char* text, const Deadline& deadline) {
    size_t sent = 0;
    const size_t n = std::strlen(text);
    const ViStatus st = sendRaw(reinterpret_cast<const ViByte*>(text), n, deadline, sent);
    if (st < 0 && sent > 0 && sent < n && st != VI_ERROR_CONN_LOST) broken_ = true;
    return st;
}

// Success always brings at least one byte, which callers rely on when they look at the last one.
// VI_ERROR_TMO can mean that either `waitMs` or the deadline ran out, so a caller that passes a
// shorter wait must ask deadline.expired() to tell them apart.
ViStatus PrologixAdapter::receiveSome(ViByte* buf, size_t size, const Deadline& deadline, int waitMs, size_t& got) {
    got = 0;
    for (;;) {
        // A wait shorter than the deadline still ends early on viTerminate.
        const int left = deadline.pollMs();
        // The shorter of the two waits wins, with a negative value meaning no limit: waitMs 350
        // with 100 ms left gives 100, with an infinite deadline 350, and -1 with an infinite
        // deadline waits forever.
        const int ms = waitMs < 0 ? left : (left < 0 ? waitMs : std::min(waitMs, left));
        const Deadline slice(ms < 0 ? VI_TMO_INFINITE : static_cast<ViUInt32>(ms), deadline.abortFd());
        switch (waitReady(stream_.get(), POLLIN, slice)) {
            case Ready::Yes: break;
            case Ready::TimedOut: return VI_ERROR_TMO;
            case Ready::Aborted: return VI_ERROR_ABORT;
            case Ready::Failed: return VI_ERROR_IO;
        }
        const ssize_t n = isSocket_ ? ::recv(stream_.get(), buf, size, MSG_DONTWAIT) : ::read(stream_.get(), buf, size);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return VI_SUCCESS;
        }
        if (n == 0) return failLost();  // the adapter closed, or the terminal hung up
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        if (isLostErrno(errno)) return failLost();
        return VI_ERROR_IO;
    }
}

bool PrologixAdapter::moreWaiting() const {
    pollfd p{stream_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// Before an exchange: what an earlier, cut-short read left on the stream is
// thrown away, waiting until the adapter has given that read up; a device
// that still owes a reply is cleared, or its late reply would answer the
// next query.
ViStatus PrologixAdapter::settle(const Deadline& deadline) {
    if (lost_) return VI_ERROR_CONN_LOST;
    if (broken_) return VI_ERROR_IO;
    ViByte scratch[512];
    if (unsettled_) {
        for (;;) {
            // The silence is counted from the last traffic: 100 ms after it, 250 of the 350 ms
            // remain. Rounding up avoids stopping a fraction early, and at 0 what has already
            // arrived is still collected. Each received piece restarts the count.
            const auto quietFor = Deadline::Clock::now() - lastTraffic_;
            const auto needed = std::chrono::milliseconds(kAdapterGaveUpMs) - quietFor;
            const int waitMs = needed.count() <= 0
                                   ? 0
                                   : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(needed).count());
            size_t got = 0;
            const ViStatus st = receiveSome(scratch, sizeof scratch, deadline, waitMs, got);
            if (st >= 0) lastTraffic_ = Deadline::Clock::now();
            if (st == VI_ERROR_TMO) {
                // Here the caller's time ran out, not the silence; unsettled_ stays set, so the
                // next exchange carries on with the draining.
                if (deadline.expired()) return VI_ERROR_TMO;
                break;  // the adapter has been quiet long enough
            }
            if (st < 0) return st;
            if (scratch[got - 1] == kEndMarker && !moreWaiting()) break;
        }
        unsettled_ = false;
    }
    // Stray bytes (never asked for) are dropped without waiting.
    while (moreWaiting()) {
        size_t got = 0;
        if (const ViStatus st = receiveSome(scratch, sizeof scratch, deadline, 0, got); st < 0 && st != VI_ERROR_TMO)
            return st;
        if (got == 0) break;
    }
    // An address is dropped only after its clear was sent, so a failed one is tried again next
    // time. This changes the selected device, which is why exchanges call select() after settle()
    // and not before.
    while (!owing_.empty()) {
        if (const ViStatus st = select(owing_.back(), deadline); st < 0) return st;
        if (const ViStatus st = sendText("++clr\n", deadline); st < 0) return st;
        owing_.pop_back();
    }
    return VI_SUCCESS;
}

// Skips the command when the adapter is already on this address. After a failed send the adapter's
// address is uncertain, so it is forgotten and the next call sends it again. Secondary 5 goes out
// as 101; -1 means none.
ViStatus PrologixAdapter::select(const GpibAddress& a, const Deadline& deadline) {
    if (addressKnown_ && addressed_ == a) return VI_SUCCESS;
    char text[32];
    // The adapter takes the bus form of a secondary address, 96 + n.
    if (a.secondary >= 0)
        std::snprintf(text, sizeof text, "++addr %d %d\n", a.primary, 96 + a.secondary);
    else
        std::snprintf(text, sizeof text, "++addr %d\n", a.primary);
    const ViStatus st = sendText(text, deadline);
    addressKnown_ = st >= 0;
    if (st >= 0) addressed_ = a;
    return st;
}

ViStatus PrologixAdapter::write(const GpibAddress& to, const ViByte* data, size_t size, const Deadline& deadline,
                                size_t& sent) {
    sent = 0;
    Turn turn(*this, deadline);
    if (!turn.held()) return VI_ERROR_TMO;
    if (const ViStatus st = settle(deadline); st < 0) return st;
    // An empty write still settles the stream but sends no line.
    if (size == 0) return VI_SUCCESS;
    if (const ViStatus st = select(to, deadline); st < 0) return st;
    std::vector<ViByte> line;
    escapeDataLine(data, size, line);
    size_t out = 0;
    const ViStatus st = sendRaw(line.data(), line.size(), deadline, out);
    // Count the caller's bytes that went out whole (escapes are ours).
    size_t i = 0;
    // The escape test must match escapeDataLine(). For the data A+B the line is A, ESC, +, B, LF:
    // if 2 bytes went out, only A counts, because the ESC went without its '+'; with 3 bytes, A
    // and + count.
    for (size_t k = 0; k < out && i < size; ++i) {
        const ViByte b = data[i];
        const size_t width = (b == '\r' || b == '\n' || b == kEsc || b == '+') ? 2 : 1;
        if (k + width > out) break;
        k += width;
    }
    sent = st < 0 ? i : size;
    if (st < 0 && out > 0 && st != VI_ERROR_CONN_LOST) broken_ = true;
    return st;
}

ViStatus PrologixAdapter::read(const GpibAddress& from, const Deadline& deadline, std::vector<ViByte>& reply,
                               bool& ended) {
    reply.clear();
    ended = false;
    Turn turn(*this, deadline);
    if (!turn.held()) return VI_ERROR_TMO;
    if (const ViStatus st = settle(deadline); st < 0) return st;
    if (const ViStatus st = select(from, deadline); st < 0) return st;
    if (const ViStatus st = sendText("++read eoi\n", deadline); st < 0) return st;
    lastTraffic_ = Deadline::Clock::now();
    ViByte chunk[4096];
    for (;;) {
        size_t got = 0;
        const ViStatus st = receiveSome(chunk, sizeof chunk, deadline, kAdapterGaveUpMs, got);
        // Silence for 350 ms outlasts the adapter's 200 ms character wait, so its read is over and
        // a new one cannot overlap it. What has already arrived stays in `reply`.
        if (st == VI_ERROR_TMO && !deadline.expired()) {
            // The adapter gave up on its per-character wait, the device has
            // not finished: ask again, the rest comes with the next read.
            if (const ViStatus again = sendText("++read eoi\n", deadline); again < 0) return again;
            lastTraffic_ = Deadline::Clock::now();
            continue;
        }
        // The reply may still arrive after we leave, so the stream is marked for draining and the
        // device for a clear, once per address. After a lost connection there is nothing left to
        // drain.
        if (st < 0) {
            if (st != VI_ERROR_CONN_LOST) {
                unsettled_ = true;
                if (std::find(owing_.begin(), owing_.end(), from) == owing_.end()) owing_.push_back(from);
            }
            return st;
        }
        lastTraffic_ = Deadline::Clock::now();
        reply.insert(reply.end(), chunk, chunk + got);
        // A reply of 1.5 and LF arrives with 0xFE behind it; the marker is removed and the LF
        // stays as data.
        if (reply.back() == kEndMarker && !moreWaiting()) {
            reply.pop_back();
            ended = true;
            return VI_SUCCESS;
        }
    }
}

// No answer is awaited; success means that the command was sent. trigger() works the same way.
ViStatus PrologixAdapter::clear(const GpibAddress& device, const Deadline& deadline) {
    Turn turn(*this, deadline);
    if (!turn.held()) return VI_ERROR_TMO;
    if (const ViStatus st = settle(deadline); st < 0) return st;
    if (const ViStatus st = select(device, deadline); st < 0) return st;
    owing_.erase(std::remove(owing_.begin(), owing_.end(), device), owing_.end());
    return sendText("++clr\n", deadline);
}

ViStatus PrologixAdapter::trigger(const GpibAddress& device, const Deadline& deadline) {
    Turn turn(*this, deadline);
    if (!turn.held()) return VI_ERROR_TMO;
    if (const ViStatus st = settle(deadline); st < 0) return st;
    if (const ViStatus st = select(device, deadline); st < 0) return st;
    return sendText("++trg\n", deadline);
}

// Reads a line the adapter itself answers with, dropping CR. Taking one byte at a time leaves
// whatever follows the LF on the stream. A failed or overlong line (32 characters without LF)
// marks the stream unsettled, so the rest is thrown away before the next exchange and cannot pass
// for its answer.
ViStatus PrologixAdapter::readLine(const Deadline& deadline, std::string& line) {
    line.clear();
    ViByte b = 0;
    while (line.size() < 32) {
        size_t got = 0;
        const ViStatus st = receiveSome(&b, 1, deadline, -1, got);
        if (st < 0) {
            if (st != VI_ERROR_CONN_LOST) unsettled_ = true;
            return st;
        }
        if (b == '\n') return VI_SUCCESS;
        if (b != '\r') line.push_back(static_cast<char>(b));
    }
    unsettled_ = true;
    return VI_ERROR_IO;
}

ViStatus PrologixAdapter::serialPoll(const GpibAddress& device, const Deadline& deadline, ViUInt16& stb) {
    Turn turn(*this, deadline);
    if (!turn.held()) return VI_ERROR_TMO;
    if (const ViStatus st = settle(deadline); st < 0) return st;
    if (const ViStatus st = select(device, deadline); st < 0) return st;
    if (const ViStatus st = sendText("++spoll\n", deadline); st < 0) return st;
    std::string line;
    if (const ViStatus st = readLine(deadline, line); st < 0) return st;
    unsigned v = 0;
    // At most three digits keep v at 999 or less, so the sum cannot overflow; the check after the
    // loop then rejects 256 to 999. The line "80" gives 8, then 80. `stb` is written only for a
    // valid value.
    if (line.empty() || line.size() > 3) return VI_ERROR_IO;
    for (char c : line) {
        if (c < '0' || c > '9') return VI_ERROR_IO;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 255) return VI_ERROR_IO;
    stb = static_cast<ViUInt16>(v);
    return VI_SUCCESS;
}

}  // namespace kvisa
