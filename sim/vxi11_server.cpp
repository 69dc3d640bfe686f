/*
 * Runs a VXI-11 gateway over RPC: one thread polls the core, abort and portmapper listeners, their
 * clients and one loopback SCPI connection per link. Client bytes gather in an input buffer, are
 * cut into records and dispatched by role; answers gather in an output buffer that is sent at the
 * end of each round. A read or lock that cannot be answered at once stays as the client's pending
 * call until data, an unlock, an abort or its deadline settles it. open() must succeed before
 * start(). Links, locks and clients are touched by that thread alone, without a mutex.
 */
#include "vxi11_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qrvsim {
namespace {

constexpr uint32_t kPortmapProgram = 100000;
constexpr uint32_t kPortmapVersion = 2;
constexpr uint32_t kCoreProgram = 0x0607AF;
constexpr uint32_t kAsyncProgram = 0x0607B0;

// Numbers as the protocol fixes them, for three programs at once: kNull answers on each, kGetPort
// belongs to the portmapper, kDeviceAbort to the abort channel and the others to the core channel.
enum Procedure : uint32_t {
    kNull = 0,
    kDeviceAbort = 1,
    kGetPort = 3,
    kCreateLink = 10,
    kDeviceWrite = 11,
    kDeviceRead = 12,
    kDeviceReadStb = 13,
    kDeviceTrigger = 14,
    kDeviceClear = 15,
    kDeviceRemote = 16,
    kDeviceLocal = 17,
    kDeviceLock = 18,
    kDeviceUnlock = 19,
    kDeviceEnableSrq = 20,
    kDeviceDocmd = 22,
    kDestroyLink = 23,
    kCreateIntrChan = 25,
    kDestroyIntrChan = 26,
};

// These travel inside a reply that RPC itself calls successful; a call that cannot be decoded or
// routed is refused with an AcceptStatus instead.
enum ErrorCode : uint32_t {
    kNoError = 0,
    kSyntaxError = 1,
    kNotAccessible = 3,
    kInvalidLink = 4,
    kParameterError = 5,
    kNotSupported = 8,
    kLocked = 11,
    kNoLockHeld = 12,
    kTimeout = 15,
    kIoError = 17,
    kAborted = 23,
};

// kFlag bits come in with a call; kReason bits go out with a read and can combine, so a
// termination character that is also a line end gives 2 + 4 = 6.
constexpr uint32_t kFlagWaitLock = 1;
constexpr uint32_t kFlagEnd = 8;
constexpr uint32_t kFlagTermCharSet = 128;
constexpr uint32_t kReasonRequestCount = 1;
constexpr uint32_t kReasonTermChar = 2;
constexpr uint32_t kReasonEnd = 4;

// Replies from the supply kept per link before we stop reading its socket.
constexpr size_t kMaxBufferedReply = size_t{1} << 20;
constexpr size_t kMaxDeviceName = 256;
// A call's timeout as long as this counts as no timeout at all.
constexpr uint32_t kForever = 0xFFFFFFFFu;

bool isMessageEnd(char c) { return c == '\n' || c == '\r'; }

std::string lowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Writes all of `bytes` to a blocking loopback socket; false when it is gone.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

UniqueFd connectLoopback(int port) {
    // Left blocking, which sendAll() and readLine() count on; readSupply() asks for non-blocking
    // reads call by call.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fd;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A supply that never answers the status byte must not stall every link.
    timeval tv{2, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// One line from a blocking socket with a receive timeout; empty on failure.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    // Taken byte by byte so that nothing beyond the line end is consumed; a line that reaches 256
    // characters without one counts as a failure.
    while (line.size() < 256) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::string();
        if (c == '\n' || c == '\r') return line.empty() ? std::string() : line;
        line.push_back(c);
    }
    return std::string();
}

std::chrono::steady_clock::time_point deadlineAfter(uint32_t ms) {
    using Steady = std::chrono::steady_clock;
    // Adding to the clock has no meaning here; the maximum is never reached and run() sets no poll
    // timeout for it.
    if (ms == kForever) return Steady::time_point::max();
    return Steady::now() + std::chrono::milliseconds(ms);
}

}  // namespace

// The thread works on this object's members, so it has to be joined before they are destroyed.
Vxi11Server::~Vxi11Server() { stop(); }

bool Vxi11Server::open(const Vxi11Config& config, std::string* error, std::string* note) {
    config_ = config;
    if (!core_.open(config.host, config.corePort, error)) return false;
    // Port 0 lets the kernel choose; clients learn the number from the create-link reply.
    if (!abort_.open(config.host, 0, error)) return false;
    // A negative port means no portmapper is wanted.
    if (config.portmapPort >= 0) {
        std::string why;
        if (!portmap_.open(config.host, config.portmapPort, &why)) {
            // Someone else (the system's rpcbind, most likely) holds the port:
            // serve without it and say so.
            if (config.portmapPort != 111) {
                *error = why;
                // Only the standard port 111 may be missing; a failure on another one is reported
                // as an error.
                return false;
            }
            *note = why + "; no portmapper answer, clients must be given the core port";
        }
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    stopRead_.reset(fds[0]);
    stopWrite_.reset(fds[1]);
    return true;
}

void Vxi11Server::start() {
    thread_ = std::thread([this] { run(); });
}

void Vxi11Server::stop() {
    // Makes a second call, or one without start(), do nothing.
    if (!thread_.joinable()) return;
    const char byte = 1;
    (void)!::write(stopWrite_.get(), &byte, 1);
    thread_.join();
}

// Takes all clients waiting. Each sits behind a unique_ptr, so its address holds when the vector
// grows, and links can keep a plain pointer to their owner.
void Vxi11Server::accept(TcpListener& listener, Role role) {
    for (;;) {
        int error = 0;
        UniqueFd fd = listener.accept(&error);
        if (!fd.valid()) return;
        auto c = std::make_unique<Client>();
        c->fd = std::move(fd);
        c->role = role;
        clients_.push_back(std::move(c));
    }
}

void Vxi11Server::run() {
    std::vector<pollfd> fds;
    std::vector<uint32_t> polledLinks;
    for (;;) {
        fds.clear();
        // The order is relied on below: 0 is the stop pipe, 1 core, 2 abort, 3 portmapper, then
        // the clients and last the links.
        fds.push_back({stopRead_.get(), POLLIN, 0});
        fds.push_back({core_.fd(), POLLIN, 0});
        fds.push_back({abort_.fd(), POLLIN, 0});
        fds.push_back({portmap_.fd(), POLLIN, 0});  // -1 when none: poll ignores it
        const size_t firstClient = fds.size();
        // Clients accepted later in the round are appended and have no pollfd yet, so the loop
        // over revents stops at this count.
        const size_t clientCount = clients_.size();
        std::optional<Clock::time_point> next;
        for (auto& c : clients_) {
            // POLLOUT is asked for only with bytes to send; an idle socket is nearly always
            // writable and would keep poll() from sleeping.
            fds.push_back({c->fd.get(), static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
            if (c->pending && (!next || c->pending->deadline < *next)) next = c->pending->deadline;
        }
        const size_t firstLink = fds.size();
        polledLinks.clear();
        for (auto& [id, link] : links_) {
            // A link whose supply has gone would report a hang-up on each round, and a full buffer
            // leaves further replies in the kernel until a read makes room.
            if (link.scpiGone || link.replies.size() >= kMaxBufferedReply) continue;
            fds.push_back({link.scpi.get(), POLLIN, 0});
            polledLinks.push_back(id);
        }
        int timeoutMs = -1;
        if (next && *next != Clock::time_point::max()) {
            // Rounded up, because 0.4 ms cut to 0 would spin until the deadline passed.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            // A deadline 90 s away sleeps 60 s, finds nothing due, and then sleeps the remaining
            // 30 s.
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        // Supply output is taken in first, so a read waiting for it can finish in this same round.
        for (size_t i = 0; i < polledLinks.size(); ++i) {
            if (!fds[firstLink + i].revents) continue;
            auto found = links_.find(polledLinks[i]);
            if (found != links_.end()) readSupply(found->second);
        }
        for (size_t i = 0; i < clientCount; ++i) {
            Client& c = *clients_[i];
            const short revents = fds[firstClient + i].revents;
            if (!c.closed && (revents & (POLLIN | POLLHUP | POLLERR))) serviceClient(c);
        }
        if (fds[1].revents & POLLIN) accept(core_, Role::Core);
        if (fds[2].revents & POLLIN) accept(abort_, Role::Abort);
        if (portmap_.fd() >= 0 && (fds[3].revents & POLLIN)) accept(portmap_, Role::Portmap);

        const Clock::time_point now = Clock::now();
        for (auto& c : clients_) {
            if (c->closed) continue;
            // Once the waiting call is answered, the calls queued behind it in the input buffer
            // get their turn.
            if (c->pending && finishPending(*c, now)) processRecords(*c);
            while (!c->out.empty()) {
                const ssize_t n = ::send(c->fd.get(), c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    c->out.erase(0, static_cast<size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                // Only marked here: clients_ is being walked, and closeGone() does the removal at
                // the end of the round.
                c->closed = true;
                break;
            }
        }
        closeGone();
    }
}

void Vxi11Server::serviceClient(Client& c) {
    char buffer[65536];
    const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        c.closed = true;
        return;
    }
    if (n > 0) c.in.append(buffer, static_cast<size_t>(n));
    processRecords(c);
}

// Calls on one connection are answered in order: while one waits, the ones
// behind it wait too (RPC over TCP gives no other order).
void Vxi11Server::processRecords(Client& c) {
    while (!c.closed && !c.pending) {
        bool bad = false;
        std::optional<std::string> record = rpc::takeRecord(c.in, bad);
        if (bad) c.closed = true;
        if (!record) return;
        handleCall(c, *record);
    }
}

void Vxi11Server::handleCall(Client& c, const std::string& record) {
    rpc::CallHeader header;
    rpc::Reader args("");
    switch (rpc::readCall(record, header, args)) {
        case rpc::CallCheck::Ok: break;
        case rpc::CallCheck::NotACall: c.closed = true; return;
        case rpc::CallCheck::WrongVersion: c.out += rpc::rpcVersionDenied(header.xid); return;
    }
    uint32_t expected = 0;
    switch (c.role) {
        case Role::Portmap: expected = kPortmapProgram; break;
        case Role::Core: expected = kCoreProgram; break;
        case Role::Abort: expected = kAsyncProgram; break;
    }
    if (header.program != expected) {
        c.out += rpc::acceptedReply(header.xid, rpc::AcceptStatus::ProgramUnavailable, "");
        return;
    }
    const uint32_t version = c.role == Role::Portmap ? kPortmapVersion : 1;
    if (header.version != version) {
        // RPC wants the lowest and highest supported version here; with just one, both are the
        // same.
        rpc::Writer range;
        range.u32(version);
        range.u32(version);
        c.out += rpc::acceptedReply(header.xid, rpc::AcceptStatus::ProgramMismatch, range.bytes());
        return;
    }
    // Procedure 0 takes and returns nothing and serves as a ping, by RPC custom in any program.
    if (header.procedure == kNull) {
        c.out += rpc::acceptedReply(header.xid, rpc::AcceptStatus::Success, "");
        return;
    }
    switch (c.role) {
        case Role::Portmap: handlePortmap(c, header.xid, header.procedure, args); break;
        case Role::Core: handleCore(c, header.xid, header.procedure, args); break;
        case Role::Abort: handleAbort(c, header.xid, header.procedure, args); break;
    }
}

void Vxi11Server::handlePortmap(Client& c, uint32_t xid, uint32_t procedure, rpc::Reader& args) {
    if (procedure != kGetPort) {
        c.out += rpc::acceptedReply(xid, rpc::AcceptStatus::ProcedureUnavailable, "");
        return;
    }
    uint32_t program = 0, version = 0, protocol = 0, port = 0;
    if (!args.u32(program) || !args.u32(version) || !args.u32(protocol) || !args.u32(port)) {
        c.out += rpc::acceptedReply(xid, rpc::AcceptStatus::GarbageArguments, "");
        return;
    }
    rpc::Writer result;
    const bool ours = program == kCoreProgram && version == 1 && protocol == IPPROTO_TCP;
    // Port 0 is the portmapper's answer for a program that is not registered. The abort channel
    // gets it too, as clients are told that port when a link is created.
    result.u32(ours ? static_cast<uint32_t>(core_.port()) : 0);
    c.out += rpc::acceptedReply(xid, rpc::AcceptStatus::Success, result.bytes());
}

// Comes in over its own connection, because the core connection is held up by the very call that
// is to be aborted.
void Vxi11Server::handleAbort(Client& c, uint32_t xid, uint32_t procedure, rpc::Reader& args) {
    uint32_t id = 0;
    if (procedure != kDeviceAbort) {
        c.out += rpc::acceptedReply(xid, rpc::AcceptStatus::ProcedureUnavailable, "");
        return;
    }
    if (!args.u32(id)) {
        c.out += rpc::acceptedReply(xid, rpc::AcceptStatus::GarbageArguments, "");
        return;
    }
    rpc::Writer result;
    auto found = links_.find(id);
    if (found == links_.end()) {
        result.u32(kInvalidLink);
    } else {
        // The link's waiting call, if any, ends now as aborted.
        Client* owner = found->second.owner;
        // The owner may have several links, so its waiting call is ended only if it belongs to
        // this one.
        if (owner && owner->pending && owner->pending->link == id) {
            rpc::Writer aborted;
            aborted.u32(kAborted);
            // A read's result also carries a reason and data, and a client decodes them even with
            // an error; a lock's result is the error alone.
            if (owner->pending->procedure == kDeviceRead) {
                aborted.u32(0);
                aborted.opaque("");
            }
            owner->out += rpc::acceptedReply(owner->pending->xid, rpc::AcceptStatus::Success, aborted.bytes());
            owner->pending.reset();
        }
        result.u32(kNoError);
    }
    c.out += rpc::acceptedReply(xid, rpc::AcceptStatus::Success, result.bytes());
}

// Locks go by device name, so links to the same name compete for one. False for an unknown link
// too, which callers sort out beforehand.
bool Vxi11Server::lockedByOther(uint32_t link) const {
    auto found = links_.find(link);
    if (found == links_.end()) return false;
    auto holder = lockHolder_.find(found->second.device);
    return holder != lockHolder_.end() && holder->second != link;
}

void Vxi11Server::handleCore(Client& c, uint32_t xid, uint32_t procedure, rpc::Reader& args) {
    rpc::Writer result;
    // Sends whatever result holds at the moment of the call, so each field has to be written
    // before it, in protocol order.
    auto reply = [&] { c.out += rpc::acceptedReply(xid, rpc::AcceptStatus::Success, result.bytes()); };
    auto garbage = [&] { c.out += rpc::acceptedReply(xid, rpc::AcceptStatus::GarbageArguments, ""); };

    // Handled before the link id is read, since this call is the one that brings an id into being.
    if (procedure == kCreateLink) {
        uint32_t clientId = 0, lockDevice = 0, lockTimeout = 0;
        std::string device;
        if (!args.u32(clientId) || !args.u32(lockDevice) || !args.u32(lockTimeout) ||
            !args.opaque(device, kMaxDeviceName))
            return garbage();
        device = lowerCase(device);
        bool known = device == "inst0";
        for (unsigned address : config_.gpibAddresses) {
            const std::string n = std::to_string(address);
            // Address 5 is reached as gpib0,5 or hpib,5.
            known = known || device == "gpib0," + n || device == "hpib," + n;
        }
        // Each link gets its own supply connection, so replies to one client cannot mix with
        // another's. If the link is refused below, the connection closes on return.
        UniqueFd scpi = known ? connectLoopback(config_.scpiPort) : UniqueFd();
        const bool lockRefused = lockDevice && lockHolder_.count(device);
        if (!known || !scpi.valid() || lockRefused) {
            result.u32(!known ? kNotAccessible : lockRefused ? kLocked : kIoError);
            // Place holders for the id, the abort port and the receive size, which the client
            // decodes even on an error.
            result.u32(0);
            result.u32(0);
            result.u32(0);
            return reply();
        }
        const uint32_t id = nextLink_++;
        DeviceLink& link = links_[id];
        link.device = device;
        link.owner = &c;
        link.scpi = std::move(scpi);
        if (lockDevice) lockHolder_[device] = id;
        result.u32(kNoError);
        result.u32(id);
        result.u32(static_cast<uint32_t>(abort_.port()));
        result.u32(config_.maxRecvSize);
        return reply();
    }

    if (procedure == kDeviceEnableSrq || procedure == kCreateIntrChan || procedure == kDestroyIntrChan) {
        result.u32(kNotSupported);
        return reply();
    }
    if (procedure == kDeviceDocmd) {
        result.u32(kNotSupported);
        result.opaque("");
        return reply();
    }

    uint32_t id = 0;
    if (!args.u32(id)) return garbage();
    auto found = links_.find(id);
    // Only the connection that created a link may use it.
    const bool valid = found != links_.end() && found->second.owner == &c;
    switch (procedure) {
        case kDeviceWrite: {
            uint32_t ioTimeout = 0, lockTimeout = 0, flags = 0;
            std::string data;
            if (!args.u32(ioTimeout) || !args.u32(lockTimeout) || !args.u32(flags) ||
                !args.opaque(data, rpc::kMaxCallRecord))
                return garbage();
            // Counted before a line end is added: *IDN? with END sends 6 bytes to the supply but
            // reports the client's 5.
            const size_t given = data.size();
            uint32_t error = kNoError;
            if (!valid)
                error = kInvalidLink;
            else if (data.size() > config_.maxRecvSize)
                error = kParameterError;  // more than create_link said we take
            else if (lockedByOther(id))
                error = kLocked;
            if (error == kNoError) {
                // END closes the program message; the supply's parser wants a
                // line end there, as a GPIB instrument takes one from EOI.
                if ((flags & kFlagEnd) && (data.empty() || !isMessageEnd(data.back()))) data += '\n';
                if (!sendAll(found->second.scpi.get(), data)) error = kIoError;
            }
            result.u32(error);
            result.u32(error == kNoError ? static_cast<uint32_t>(given) : 0);
            return reply();
        }
        case kDeviceRead: {
            Pending p;
            uint32_t ioTimeout = 0, lockTimeout = 0, flags = 0, termChar = 0;
            if (!args.u32(p.requestSize) || !args.u32(ioTimeout) || !args.u32(lockTimeout) || !args.u32(flags) ||
                !args.u32(termChar))
                return garbage();
            uint32_t error = kNoError;
            if (!valid)
                error = kInvalidLink;
            else if (lockedByOther(id))
                error = kLocked;
            if (error != kNoError) {
                result.u32(error);
                result.u32(0);
                result.opaque("");
                return reply();
            }
            p.xid = xid;
            p.procedure = kDeviceRead;
            p.link = id;
            p.termCharSet = (flags & kFlagTermCharSet) != 0;
            p.termChar = static_cast<char>(termChar & 0xFF);
            p.deadline = deadlineAfter(ioTimeout);
            c.pending = p;
            // The reply may be buffered already, and with a timeout of 0 the call ends here either
            // way. The result is not needed, as processRecords() looks at pending itself.
            finishPending(c, Clock::now());
            return;
        }
        case kDeviceReadStb:
        case kDeviceTrigger:
        case kDeviceClear:
        case kDeviceRemote:
        case kDeviceLocal: {
            uint32_t flags = 0, lockTimeout = 0, ioTimeout = 0;
            if (!args.u32(flags) || !args.u32(lockTimeout) || !args.u32(ioTimeout)) return garbage();
            uint32_t error = valid ? (lockedByOther(id) ? kLocked : kNoError) : kInvalidLink;
            uint8_t stb = 0;
            if (error == kNoError && procedure == kDeviceClear) {
                // A device clear empties the supply's output towards this link:
                // what it has answered so far (the control connection's wait
                // returns once every reply not held back on purpose has gone
                // out), then what reached us.
                (void)controlQuery("SIM:OUTPUT:WAIT 2000");
                DeviceLink& link = found->second;
                link.replies.clear();
                char scratch[4096];
                while (::recv(link.scpi.get(), scratch, sizeof scratch, MSG_DONTWAIT) > 0) {}
            }
            if (error == kNoError && procedure == kDeviceReadStb) stb = statusByte();
            // A trigger, remote and local have nothing to act on in this
            // supply: accepted, without effect.
            result.u32(error);
            if (procedure == kDeviceReadStb) result.u32(stb);
            return reply();
        }
        case kDeviceLock: {
            uint32_t flags = 0, lockTimeout = 0;
            if (!args.u32(flags) || !args.u32(lockTimeout)) return garbage();
            if (!valid) {
                result.u32(kInvalidLink);
                return reply();
            }
            // Also true for a link that already holds the lock, which is then simply granted
            // again.
            if (!lockedByOther(id)) {
                lockHolder_[found->second.device] = id;
                result.u32(kNoError);
                return reply();
            }
            if (!(flags & kFlagWaitLock) || lockTimeout == 0) {
                result.u32(kLocked);
                return reply();
            }
            Pending p;
            p.xid = xid;
            p.procedure = kDeviceLock;
            p.link = id;
            p.deadline = deadlineAfter(lockTimeout);
            c.pending = p;
            // No reply yet: run() retries through finishPending() until the lock is free or the
            // time is up.
            return;
        }
        case kDeviceUnlock: {
            uint32_t error = kInvalidLink;
            if (valid) {
                auto holder = lockHolder_.find(found->second.device);
                error = holder != lockHolder_.end() && holder->second == id ? kNoError : kNoLockHeld;
                if (error == kNoError) lockHolder_.erase(holder);
            }
            result.u32(error);
            return reply();
        }
        case kDestroyLink: {
            if (valid) destroyLink(id);
            result.u32(valid ? kNoError : kInvalidLink);
            return reply();
        }
        default: c.out += rpc::acceptedReply(xid, rpc::AcceptStatus::ProcedureUnavailable, ""); return;
    }
}

// Tries to answer the waiting call and returns false if it has to go on waiting. pending must be
// set on entry, and it is cleared only after its last use, because p refers into it.
bool Vxi11Server::finishPending(Client& c, Clock::time_point now) {
    const Pending& p = *c.pending;
    auto found = links_.find(p.link);
    rpc::Writer result;
    if (p.procedure == kDeviceLock) {
        // The lock is tried before the clock is looked at, so one that is free at the deadline is
        // still granted.
        if (found != links_.end() && !lockedByOther(p.link)) {
            lockHolder_[found->second.device] = p.link;
            result.u32(kNoError);
        } else if (found == links_.end() || now >= p.deadline) {
            result.u32(found == links_.end() ? kInvalidLink : kLocked);
        } else {
            return false;
        }
        c.out += rpc::acceptedReply(p.xid, rpc::AcceptStatus::Success, result.bytes());
        c.pending.reset();
        return true;
    }

    // A read: up to the first message end (the supply's terminator, which it
    // sends with END), the termination character where asked, or as much as
    // fits in the request and in our own buffer.
    uint32_t error = kNoError;
    uint32_t reason = 0;
    std::string data;
    if (found == links_.end()) {
        error = kInvalidLink;
    } else {
        DeviceLink& link = found->second;
        // With 25 bytes buffered and a request for 10, the search covers 10 at most.
        const size_t cap = std::min<size_t>({p.requestSize, config_.maxRecvSize, link.replies.size()});
        size_t take = 0;
        // For the replies 5.0, line end, 7 the loop stops at index 3 and takes 4 bytes, leaving
        // the 7 for the next read. One byte can set both reasons.
        for (size_t i = 0; i < cap && take == 0; ++i) {
            const char b = link.replies[i];
            if (p.termCharSet && b == p.termChar) reason |= kReasonTermChar;
            if (isMessageEnd(b)) reason |= kReasonEnd;
            if (reason != 0) take = i + 1;
        }
        // No end found: a full request or a full buffer is delivered as a piece, but a shorter
        // part waits for its remainder. A piece cut by maxRecvSize alone carries no reason, which
        // tells the client to read on.
        if (take == 0 && cap > 0 && (cap == p.requestSize || cap == config_.maxRecvSize)) {
            take = cap;
            if (cap == p.requestSize) reason |= kReasonRequestCount;
        }
        // Looked at before scpiGone, so that replies the supply finished before it went still
        // reach the client.
        if (take > 0) {
            data = link.replies.substr(0, take);
            link.replies.erase(0, take);
        } else if (link.scpiGone) {
            error = kIoError;
        } else if (now >= p.deadline) {
            // Whatever part has arrived stays buffered for a later read.
            error = kTimeout;
        } else {
            return false;
        }
    }
    result.u32(error);
    result.u32(reason);
    result.opaque(data);
    c.out += rpc::acceptedReply(p.xid, rpc::AcceptStatus::Success, result.bytes());
    c.pending.reset();
    return true;
}

void Vxi11Server::readSupply(DeviceLink& link) {
    char buffer[65536];
    const ssize_t n = ::recv(link.scpi.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) link.replies.append(buffer, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) link.scpiGone = true;
}

// On a control connection: its lines are not logged, the simulator reads
// every other client's lines before answering it, and it does not disturb
// replies waiting on a link's own connection.
std::string Vxi11Server::controlQuery(const std::string& line) {
    // Opened on first use and kept; it counts as usable once the greeting has been answered with
    // OK.
    if (!control_.valid()) {
        control_ = connectLoopback(config_.scpiPort);
        if (!control_.valid() || !sendAll(control_.get(), "SIM:CONTROL\n") || readLine(control_.get()) != "OK") {
            control_.reset();
            return std::string();
        }
    }
    std::string reply;
    // After a failure the connection is dropped, or a late answer would be taken for the reply to
    // the next query.
    if (!sendAll(control_.get(), line + "\n") || (reply = readLine(control_.get())).empty()) control_.reset();
    return reply;
}

uint8_t Vxi11Server::statusByte() {
    const std::string line = controlQuery("*STB?");
    // An empty line, the sign of a failed query, converts to 0.
    return static_cast<uint8_t>(std::strtoul(line.c_str(), nullptr, 10) & 0xFF);
}

void Vxi11Server::destroyLink(uint32_t id) {
    for (auto it = lockHolder_.begin(); it != lockHolder_.end();) {
        if (it->second == id)
            it = lockHolder_.erase(it);
        else
            ++it;
    }
    links_.erase(id);
}

void Vxi11Server::closeGone() {
    for (auto& c : clients_) {
        if (!c->closed) continue;
        // A client that vanished leaves no links and no locks behind.
        std::vector<uint32_t> owned;
        for (auto& [id, link] : links_)
            if (link.owner == c.get()) owned.push_back(id);
        // Ids are gathered first, because destroyLink() erases from the map being walked above.
        for (uint32_t id : owned) destroyLink(id);
    }
    // Comes after the links are gone, as they point to these clients.
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [](const auto& c) { return c->closed; }),
                   clients_.end());
}

}  // namespace qrvsim
