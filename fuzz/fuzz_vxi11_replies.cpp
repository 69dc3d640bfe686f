// The VXI-11 client's decoding path on arbitrary server byte streams: the
// input's first byte picks whether the link is created first (create_link's
// reply decoded) or taken as created; the rest is everything the "server"
// sends, through a real socket, record marks, XDR and lengths included. The
// link then reads, writes, asks the status byte, locks and is destroyed. It
// must never read past what arrived, hand out more bytes than it asked for,
// or wait: the stream ends, and every call must then end too.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link_vxi11.h"

using namespace kvisa;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Every wait here ends at once: the data is all there and then the peer's
// end is shut.
constexpr ViUInt32 kTimeoutMs = 2000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool create = (data[0] & 1) != 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    UniqueFd server(fds[1]);
    // The whole input fits the socket's buffer at the lengths the runs use.
    if (size > 1 && ::send(server.get(), data + 1, size - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(size - 1)) {
        ::close(fds[0]);
        return 0;
    }
    ::shutdown(server.get(), SHUT_WR);

    static const Attributes attrs = [] {
        Attributes a;
        a.termcharEn = VI_TRUE;
        a.termchar = '\n';
        return a;
    }();
    rpc::Channel core{UniqueFd(fds[0])};
    Vxi11LinkInfo info;
    info.linkId = 1;
    info.maxRecvSize = 8;
    if (create) {
        if (createVxi11Link(core, "inst0", Deadline(kTimeoutMs), info) < 0) return 0;
        check(info.maxRecvSize > 0 && info.maxRecvSize <= rpc::kMaxRecord / 2);
    }
    auto link = makeVxi11Link(std::move(core), attrs, info);

    ViByte buffer[64];
    for (int i = 0; i < 3; ++i) {
        size_t got = 0;
        bool end = false;
        const ViStatus st = link->receive(buffer, sizeof buffer, Deadline(kTimeoutMs), got, end);
        check(got <= sizeof buffer);
        if (st < 0) check(got == 0);
    }
    const ViByte line[] = "SOURCE:VOLTAGE 12.500000 and a little more";
    size_t sent = 0;
    (void)link->send(line, sizeof line - 1, Deadline(kTimeoutMs), sent);
    check(sent <= sizeof line - 1);
    ViUInt16 stb = 0;
    (void)link->readStatusByte(Deadline(kTimeoutMs), stb);
    check(stb <= 0xFF);
    (void)link->lockDevice(Deadline(kTimeoutMs));
    link->unlockDevice();
    (void)link->clearDevice(Deadline(kTimeoutMs));
    return 0;
}
