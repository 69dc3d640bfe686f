// VXI-11 link: ONC RPC calls on the instrument's core channel, device_abort
// on its abort channel. The RPC codec is our own rather than the system's RPC
// library: that library's client call waits for its reply on its own socket
// alone until its per-call timeout, and nothing can end that wait early, so
// viTerminate could not end a pending read.
#include "link_vxi11.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resolve_host.h"
#include "rsrc_name.h"
#include "vxi11_protocol.h"

namespace kvisa {
namespace {

using namespace std::chrono_literals;
using namespace vxi11;

// How long past the caller's deadline we wait for the server's own answer to
// a call that it was told to end by then (its io_timeout).
constexpr auto kReplyMargin = 500ms;
// What we wait for the answer to device_abort and for the aborted call to
// end, and for destroy_link at close.
constexpr ViUInt32 kShortCallMs = 1000;
// The most a single device_read asks for.
constexpr uint32_t kMaxReadRequest = rpc::kMaxRecord / 2;
// An arbitrary id the server may use to tell its clients apart.
constexpr uint32_t kClientId = 0x4B56;

uint32_t ioTimeout(const Deadline& deadline) {
    if (deadline.infinite()) return 0xFFFFFFFFu;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline.left()).count();
    return ms > 0xFFFFFFFEll ? 0xFFFFFFFEu : static_cast<uint32_t>(ms);
}

class Vxi11Link final : public Link {
public:
    Vxi11Link(rpc::Channel core, const Attributes& attrs, const Vxi11LinkInfo& info)
        : core_(std::move(core)), attrs_(attrs), info_(info) {}

    ~Vxi11Link() override {
        rpc::XdrOut call;
        const uint32_t xid = core_.begin(call, kCoreProgram, kVersion, kDestroyLink);
        call.u32(info_.linkId);
        std::vector<uint8_t> record;
        rpc::XdrIn body(nullptr, 0);
        const Deadline deadline(kShortCallMs);
        if (core_.send(call, deadline) == VI_SUCCESS) (void)core_.awaitReply(xid, deadline, record, body);
    }

    ViStatus receive(ViByte* buf, size_t size, const Deadline& deadline, size_t& got, bool& end) override {
        got = 0;
        end = false;
        for (;;) {
            if (deadline.expired()) return VI_ERROR_TMO;
            const uint32_t request = static_cast<uint32_t>(std::min<size_t>(size, kMaxReadRequest));
            rpc::XdrOut call;
            const uint32_t xid = core_.begin(call, kCoreProgram, kVersion, kDeviceRead);
            call.u32(info_.linkId);
            call.u32(request);
            call.u32(ioTimeout(deadline));
            call.u32(0);  // lock_timeout
            call.u32(attrs_.termcharEn ? kFlagTermCharSet : 0);
            call.u32(attrs_.termchar);
            std::vector<uint8_t> record;
            rpc::XdrIn body(nullptr, 0);
            if (const ViStatus st = exchange(call, xid, deadline, record, body); st < 0) return cutShort(st);
            uint32_t error = 0;
            uint32_t reason = 0;
            const uint8_t* data = nullptr;
            size_t length = 0;
            if (!body.u32(error) || !body.u32(reason) || !body.opaque(data, length, request)) return VI_ERROR_IO;
            if (error != kErrorNone) return cutShort(statusOf(error));
            if (length > 0) std::memcpy(buf, data, length);
            got = length;
            end = (reason & kReasonEnd) != 0;
            if (got > 0 || end) return VI_SUCCESS;
        }
    }

    ViStatus send(const ViByte* buf, size_t size, const Deadline& deadline, size_t& sent) override {
        sent = 0;
        // A reply the instrument was still making when a read gave up would
        // otherwise be taken for the answer to this message.
        if (lateReply_) {
            lateReply_ = false;
            (void)clearDevice(deadline);
        }
        // One viWrite is one message: pieces the server can take, END with
        // the last one (unless the caller turned END off).
        while (sent < size) {
            const size_t piece = std::min<size_t>(size - sent, info_.maxRecvSize);
            const bool last = sent + piece == size;
            rpc::XdrOut call;
            const uint32_t xid = core_.begin(call, kCoreProgram, kVersion, kDeviceWrite);
            call.u32(info_.linkId);
            call.u32(ioTimeout(deadline));
            call.u32(0);  // lock_timeout
            call.u32(last && attrs_.sendEndEn ? kFlagEnd : 0);
            call.opaque(buf + sent, piece);
            std::vector<uint8_t> record;
            rpc::XdrIn body(nullptr, 0);
            if (const ViStatus st = exchange(call, xid, deadline, record, body); st < 0) return st;
            uint32_t error = 0;
            uint32_t taken = 0;
            if (!body.u32(error) || !body.u32(taken)) return VI_ERROR_IO;
            // A server claiming more than it was given, or nothing with no
            // error, could only keep us here: either is a broken answer.
            if (taken > piece) return VI_ERROR_IO;
            sent += taken;
            if (error != kErrorNone) return statusOf(error);
            if (taken == 0) return VI_ERROR_IO;
        }
        return VI_SUCCESS;
    }

    // The core channel only ever carries answers to our own calls, and those
    // are taken whole by the call that asked (or skipped by the next one);
    // the instrument's output queue is cleared only by viClear.
    void discardInput() override {}

    ViStatus apply(const Attributes&) override { return VI_SUCCESS; }

    ViStatus readStatusByte(const Deadline& deadline, ViUInt16& status) override {
        std::vector<uint8_t> record;
        rpc::XdrIn body(nullptr, 0);
        if (const ViStatus st = genericCall(kDeviceReadStb, deadline, record, body); st < 0) return st;
        uint32_t error = 0;
        uint32_t stb = 0;
        if (!body.u32(error) || !body.u32(stb)) return VI_ERROR_IO;
        if (error != kErrorNone) return statusOf(error);
        status = static_cast<ViUInt16>(stb & 0xFF);
        return VI_SUCCESS;
    }

    ViStatus clearDevice(const Deadline& deadline) override { return errorOnlyCall(kDeviceClear, deadline); }
    ViStatus trigger(const Deadline& deadline) override { return errorOnlyCall(kDeviceTrigger, deadline); }

    ViStatus lockDevice(const Deadline& deadline) override {
        rpc::XdrOut call;
        const uint32_t xid = core_.begin(call, kCoreProgram, kVersion, kDeviceLock);
        call.u32(info_.linkId);
        call.u32(kFlagWaitLock);
        call.u32(ioTimeout(deadline));
        std::vector<uint8_t> record;
        rpc::XdrIn body(nullptr, 0);
        if (const ViStatus st = exchange(call, xid, deadline, record, body); st < 0) return st;
        return errorOf(body);
    }

    void unlockDevice() override {
        rpc::XdrOut call;
        const uint32_t xid = core_.begin(call, kCoreProgram, kVersion, kDeviceUnlock);
        call.u32(info_.linkId);
        std::vector<uint8_t> record;
        rpc::XdrIn body(nullptr, 0);
        (void)exchange(call, xid, Deadline(kShortCallMs), record, body);
    }

private:
    // A read that timed out or was aborted leaves the instrument's reply to
    // come; the next message first clears it away.
    ViStatus cutShort(ViStatus st) {
        if (st == VI_ERROR_TMO || st == VI_ERROR_ABORT) lateReply_ = true;
        return st;
    }

    static ViStatus errorOf(rpc::XdrIn& body) {
        uint32_t error = 0;
        if (!body.u32(error)) return VI_ERROR_IO;
        return statusOf(error);
    }

    // Device_GenericParms: link, flags, lock_timeout, io_timeout.
    ViStatus genericCall(uint32_t procedure, const Deadline& deadline, std::vector<uint8_t>& record, rpc::XdrIn& body) {
        rpc::XdrOut call;
        const uint32_t xid = core_.begin(call, kCoreProgram, kVersion, procedure);
        call.u32(info_.linkId);
        call.u32(0);
        call.u32(0);
        call.u32(ioTimeout(deadline));
        return exchange(call, xid, deadline, record, body);
    }

    ViStatus errorOnlyCall(uint32_t procedure, const Deadline& deadline) {
        std::vector<uint8_t> record;
        rpc::XdrIn body(nullptr, 0);
        if (const ViStatus st = genericCall(procedure, deadline, record, body); st < 0) return st;
        return errorOf(body);
    }

    // Sends the call and waits for its answer: the server was told the
    // deadline, so we give it a little longer to say it has passed, and
    // never more. A viTerminate meanwhile asks the server to end the call.
    ViStatus exchange(rpc::XdrOut& call, uint32_t xid, const Deadline& deadline, std::vector<uint8_t>& record,
                      rpc::XdrIn& body) {
        if (const ViStatus st = core_.send(call, deadline); st < 0) return st;
        const Deadline wait = deadline.extended(kReplyMargin, deadline.abortFd());
        const ViStatus st = core_.awaitReply(xid, wait, record, body);
        if (st != VI_ERROR_ABORT) return st;
        abortPendingCall();
        // The aborted call's own answer ends it; if it is late, the next call
        // skips it.
        (void)core_.awaitReply(xid, Deadline(kShortCallMs), record, body);
        return VI_ERROR_ABORT;
    }

    void abortPendingCall() {
        const Deadline deadline(kShortCallMs);
        if (!abort_) {
            sockaddr_storage address = info_.peer;
            if (address.ss_family == AF_INET)
                reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(info_.abortPort);
            else if (address.ss_family == AF_INET6)
                reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(info_.abortPort);
            else
                return;
            UniqueFd fd;
            if (rpc::connectTo(reinterpret_cast<const sockaddr*>(&address), info_.peerLength, deadline, fd) < 0) return;
            abort_ = std::make_unique<rpc::Channel>(std::move(fd));
        }
        rpc::XdrOut call;
        const uint32_t xid = abort_->begin(call, kAsyncProgram, kVersion, kDeviceAbort);
        call.u32(info_.linkId);
        std::vector<uint8_t> record;
        rpc::XdrIn body(nullptr, 0);
        if (abort_->send(call, deadline) == VI_SUCCESS) (void)abort_->awaitReply(xid, deadline, record, body);
    }

    rpc::Channel core_;
    bool lateReply_ = false;
    std::unique_ptr<rpc::Channel> abort_;  // connected at the first viTerminate that needs it
    const Attributes& attrs_;              // the session's, which outlives its link
    Vxi11LinkInfo info_;
};

// The portmapper's port: 111, or KORVEL_VXI11_PORTMAP where a test or an
// SSH tunnel puts it elsewhere. A malformed value is refused, never guessed.
bool portmapPort(uint16_t& port) {
    const char* text = std::getenv("KORVEL_VXI11_PORTMAP");
    if (text == nullptr || *text == '\0') {
        port = kPortmapPort;
        return true;
    }
    unsigned long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
        if (value > 65535) return false;
    }
    if (value == 0) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

void setPort(sockaddr_storage& address, uint16_t port) {
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
}

// GETPORT for the core program over TCP; 0 when it is not registered.
ViStatus lookUpCorePort(sockaddr_storage address, socklen_t length, uint16_t portmap, const Deadline& deadline,
                        uint16_t& port) {
    setPort(address, portmap);
    UniqueFd fd;
    if (const ViStatus st = rpc::connectTo(reinterpret_cast<const sockaddr*>(&address), length, deadline, fd); st < 0)
        return st;
    rpc::Channel channel(std::move(fd));
    rpc::XdrOut call;
    const uint32_t xid = channel.begin(call, kPortmapProgram, kPortmapVersion, kPortmapGetPort);
    call.u32(kCoreProgram);
    call.u32(kVersion);
    call.u32(kProtocolTcp);
    call.u32(0);
    std::vector<uint8_t> record;
    rpc::XdrIn body(nullptr, 0);
    if (const ViStatus st = channel.send(call, deadline); st < 0) return st;
    if (const ViStatus st = channel.awaitReply(xid, deadline, record, body); st < 0) return st;
    uint32_t found = 0;
    if (!body.u32(found) || found == 0 || found > 65535) return VI_ERROR_RSRC_NFOUND;
    port = static_cast<uint16_t>(found);
    return VI_SUCCESS;
}

}  // namespace

std::unique_ptr<Link> makeVxi11Link(rpc::Channel core, const Attributes& attrs, const Vxi11LinkInfo& info) {
    return std::make_unique<Vxi11Link>(std::move(core), attrs, info);
}

ViStatus createVxi11Link(rpc::Channel& core, const char* device, const Deadline& deadline, Vxi11LinkInfo& info) {
    rpc::XdrOut call;
    const uint32_t xid = core.begin(call, kCoreProgram, kVersion, kCreateLink);
    call.u32(kClientId);
    call.u32(0);  // lockDevice: viLock takes the instrument's lock when asked
    call.u32(0);  // lock_timeout
    call.string(device);
    std::vector<uint8_t> record;
    rpc::XdrIn body(nullptr, 0);
    if (const ViStatus st = core.send(call, deadline); st < 0) return st;
    if (const ViStatus st = core.awaitReply(xid, deadline, record, body); st < 0) return st;
    uint32_t error = 0;
    uint32_t abortPort = 0;
    if (!body.u32(error) || !body.u32(info.linkId) || !body.u32(abortPort) || !body.u32(info.maxRecvSize))
        return VI_ERROR_IO;
    // No such device at this server (or it has no room for another link).
    if (error != kErrorNone) return VI_ERROR_RSRC_NFOUND;
    // A server that takes nothing cannot be written to; one that names no
    // port for its abort channel has none we could use.
    if (info.maxRecvSize == 0 || abortPort > 65535) return VI_ERROR_IO;
    info.maxRecvSize = std::min<uint32_t>(info.maxRecvSize, rpc::kMaxRecord / 2);
    info.abortPort = static_cast<uint16_t>(abortPort);
    return VI_SUCCESS;
}

ViStatus openVxi11Link(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out) {
    uint16_t portmap = 0;
    if (!portmapPort(portmap)) return VI_ERROR_RSRC_NFOUND;
    // No port: each address's comes from its portmapper.
    AddressList list;
    if (const ViStatus st = resolveHost(name.host, name.numericHost, 0, list); st < 0) return st;

    // Every address of the host in turn, all within one timeout.
    const Deadline deadline(attrs.tmoMs);
    ViStatus st = VI_ERROR_RSRC_NFOUND;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Vxi11LinkInfo info;
        std::memcpy(&info.peer, ai->ai_addr, ai->ai_addrlen);
        info.peerLength = ai->ai_addrlen;
        uint16_t corePort = 0;
        st = lookUpCorePort(info.peer, info.peerLength, portmap, deadline, corePort);
        if (st == VI_ERROR_TMO) return st;
        if (st < 0) continue;
        setPort(info.peer, corePort);
        UniqueFd fd;
        st = rpc::connectTo(reinterpret_cast<const sockaddr*>(&info.peer), info.peerLength, deadline, fd);
        if (st == VI_ERROR_TMO) return st;
        if (st < 0) continue;
        rpc::Channel core(std::move(fd));
        st = createVxi11Link(core, name.vxiDevice.c_str(), deadline, info);
        if (st < 0) return st == VI_ERROR_IO || st == VI_ERROR_CONN_LOST ? VI_ERROR_RSRC_NFOUND : st;
        out = makeVxi11Link(std::move(core), attrs, info);
        return VI_SUCCESS;
    }
    return st;
}

}  // namespace kvisa
