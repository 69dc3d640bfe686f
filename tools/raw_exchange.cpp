// The driver offers no free-text exchange, so this one is built from the I/O
// layer's calls, doing what the driver's transaction does for each line:
// the session's exclusive lock for the whole exchange, the link's
// terminator, stale input discarded before a query, a bounded read.
#include "raw_exchange.h"

#include "exit_codes.h"
#include "kvisa.h"
#include "quantities.h"

namespace korvel_tool {

namespace {

// The driver's longest command line, NUL included.
constexpr std::size_t kMaxLine = 256;
// A reply longer than any the supply gives is cut here rather than read
// without end from a peer that never sends a terminator.
constexpr std::size_t kMaxReply = 65536;

// On a LAN socket the line carries its own carriage return; on a serial
// link the I/O layer ends each write with the termination character; on
// GPIB the line goes as it is. Decided per session, by the link it opened.
bool appendsReturn(ViSession vi) {
    ViUInt16 interfaceType = 0;
    return viGetAttribute(vi, VI_ATTR_INTF_TYPE, &interfaceType) >= 0 && interfaceType == VI_INTF_TCPIP;
}

std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

}  // namespace

bool isQuery(const std::string& line) {
    const std::size_t headerEnd = line.find_first_of(" \t");
    return line.substr(0, headerEnd).find('?') != std::string::npos;
}

void checkRawLine(const std::string& line) {
    if (line.empty()) throw Failure(kUsage, "raw: the line is empty");
    // Room for the carriage return and the NUL, as in the driver's lines.
    if (line.size() > kMaxLine - 2)
        throw Failure(kUsage, "raw: the line is longer than " + std::to_string(kMaxLine - 2) + " characters");
    safeTextArgument(line, "raw");
}

std::optional<std::string> rawExchange(SupplySession& supply, const std::string& line) {
    checkRawLine(line);
    const ViSession vi = supply.vi();
    const std::string wire = appendsReturn(vi) ? line + "\r" : line;
    const bool query = isQuery(line);
    LockedSteps lock(supply);
    if (query) viFlush(vi, VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD);
    ViUInt32 written = 0;
    supply.check(viWrite(vi, reinterpret_cast<ViConstBuf>(wire.data()), static_cast<ViUInt32>(wire.size()), &written),
                 "sending");
    if (!query) return std::nullopt;
    std::string reply;
    for (;;) {
        char chunk[256];
        ViUInt32 got = 0;
        const ViStatus status = viRead(vi, reinterpret_cast<ViPBuf>(chunk), sizeof chunk, &got);
        supply.check(status, "reading the reply");
        reply.append(chunk, got > sizeof chunk ? sizeof chunk : got);
        if (status != VI_SUCCESS_MAX_CNT || reply.size() >= kMaxReply) break;
    }
    return withoutLineEnd(reply);
}

}  // namespace korvel_tool
