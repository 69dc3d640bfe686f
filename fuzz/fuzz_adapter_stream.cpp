// Arbitrary adapter byte streams (stray end markers, escapes, replies cut
// anywhere, a closed stream) through the GPIB adapter link's real read path:
// readMessage -> the adapter link -> PrologixAdapter over a real socket. The
// stream comes in segments, each on the wire before one read, the last one
// followed by the adapter's close. Every read must stay within its count and
// give a known status; the bytes delivered, over all reads, must appear in
// the stream in order (end markers and thrown-away leftovers taken out,
// nothing invented or reordered); and each read that ended on EOI used up one
// end marker.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "io_loop.h"
#include "prologix_adapter.h"
#include "session.h"

using namespace kvisa;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool inOrderWithin(const std::vector<ViByte>& part, const std::vector<ViByte>& whole) {
    size_t j = 0;
    for (ViByte b : part) {
        while (j < whole.size() && whole[j] != b) ++j;
        if (j == whole.size()) return false;
        ++j;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const size_t reads = in.ConsumeIntegralInRange<size_t>(1, 8);
    std::vector<ViUInt32> counts;
    std::vector<size_t> segmentSizes;
    for (size_t i = 0; i < reads; ++i) {
        counts.push_back(in.ConsumeIntegralInRange<ViUInt32>(1, 600));
        segmentSizes.push_back(in.ConsumeIntegralInRange<size_t>(0, 700));
    }
    const std::vector<ViByte> stream = in.ConsumeRemainingBytes<ViByte>();

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    UniqueFd adapterSide(pair[1]);
    auto adapter = std::make_shared<PrologixAdapter>(UniqueFd(pair[0]), true);

    Session s;
    s.name.kind = LinkKind::Gpib;
    // Nothing waits: each read takes what is on the wire, as a timed-out
    // exchange with a real adapter would.
    s.attrs.tmoMs = 0;
    s.link = makeAdapterLink(adapter, GpibAddress{5, -1});

    std::vector<ViByte> delivered;
    size_t offset = 0;
    size_t ended = 0;
    for (size_t i = 0; i < reads; ++i) {
        const size_t n = i + 1 == reads ? stream.size() - offset : std::min(segmentSizes[i], stream.size() - offset);
        if (n > 0) (void)!::write(adapterSide.get(), stream.data() + offset, n);
        offset += n;
        if (i + 1 == reads) ::shutdown(adapterSide.get(), SHUT_WR);
        // What the link sent the adapter is not looked at; keep the buffer from filling.
        ViByte sink[4096];
        while (::recv(adapterSide.get(), sink, sizeof sink, MSG_DONTWAIT) > 0) {}

        const ViUInt32 count = counts[i];
        std::unique_ptr<ViByte[]> buf(new ViByte[count]);
        ViUInt32 ret = 0xFFFFFFFFu;
        const ViStatus st = readMessage(s, buf.get(), count, ret);
        check(ret <= count);
        check(st == VI_SUCCESS || st == VI_SUCCESS_MAX_CNT || st == VI_ERROR_TMO || st == VI_ERROR_CONN_LOST ||
              st == VI_ERROR_IO);
        if (st == VI_SUCCESS) ++ended;
        delivered.insert(delivered.end(), buf.get(), buf.get() + ret);
    }
    check(inOrderWithin(delivered, stream));
    size_t markers = 0;
    for (ViByte b : stream) markers += b == kEndMarker;
    check(ended <= markers);
    check(delivered.size() + ended <= stream.size());
    return 0;
}
