// The VXI-11 link (TCPIP::host::device::INSTR), with its seam for tests of
// the decoding path: a link over an already connected core channel.
#ifndef KVISA_LINK_VXI11_H
#define KVISA_LINK_VXI11_H

#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "link.h"
#include "rpc_channel.h"

namespace kvisa {

struct Vxi11LinkInfo {
    uint32_t linkId = 0;
    uint32_t maxRecvSize = 0;
    uint16_t abortPort = 0;
    sockaddr_storage peer{};  // the core channel's server; the abort channel goes to its abortPort
    socklen_t peerLength = 0;
};

std::unique_ptr<Link> makeVxi11Link(rpc::Channel core, const Attributes& attrs, const Vxi11LinkInfo& info);

// create_link on a connected core channel: fills `info` (not the peer).
ViStatus createVxi11Link(rpc::Channel& core, const char* device, const Deadline& deadline, Vxi11LinkInfo& info);

}  // namespace kvisa

#endif
