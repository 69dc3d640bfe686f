// GPIB link through the host's linux-gpib library. Built only when CMake
// found it (KVISA_HAVE_GPIB); otherwise GPIB names fail to open with
// VI_ERROR_LIBRARY_NFOUND (link_open.cpp).
#ifdef KVISA_HAVE_GPIB

#include <gpib/ib.h>

#include "link.h"
#include "rsrc_name.h"

namespace kvisa {
namespace {

// The library's fixed timeout steps: the smallest that covers what is left
// of the deadline (the longest step is re-armed until the deadline).
int timeoutCode(const Deadline& deadline) {
    if (deadline.infinite()) return TNONE;
    static const struct {
        int upToMs;
        int code;
    } kSteps[] = {
        {1, T1ms},   {3, T3ms},   {10, T10ms},   {30, T30ms},   {100, T100ms},   {300, T300ms},
        {1000, T1s}, {3000, T3s}, {10000, T10s}, {30000, T30s}, {100000, T100s}, {300000, T300s},
    };
    const int ms = deadline.pollMs();
    for (const auto& s : kSteps)
        if (ms <= s.upToMs) return s.code;
    return T1000s;
}

// The secondary address as written in the name is 0..30; on the bus it is
// 96 + that, which is what the library expects (0 meaning none).
int busSecondary(int sec) { return sec < 0 ? 0 : 0x60 + sec; }

class GpibLink final : public Link {
public:
    explicit GpibLink(int ud) : ud_(ud) {}
    ~GpibLink() override { ibonl(ud_, 0); }

    ViStatus receive(ViByte* buf, size_t size, const Deadline& deadline, size_t& got, bool& end) override {
        got = 0;
        end = false;
        for (;;) {
            // TNONE would wait for ever, so an expired deadline never reaches ibrd.
            if (deadline.expired()) return VI_ERROR_TMO;
            ibtmo(ud_, timeoutCode(deadline));
            const int sta = ibrd(ud_, buf, static_cast<long>(size));
            got = static_cast<size_t>(ThreadIbcntl());
            end = (sta & END) != 0;
            if (!(sta & ERR)) return VI_SUCCESS;
            if (ThreadIberr() != EABO) return VI_ERROR_IO;
            if (got > 0) return VI_SUCCESS;  // the read loop's next call meets the deadline
        }
    }

    ViStatus send(const ViByte* buf, size_t size, const Deadline& deadline, size_t& sent) override {
        sent = 0;
        if (size == 0) return VI_SUCCESS;
        if (deadline.expired()) return VI_ERROR_TMO;
        ibtmo(ud_, timeoutCode(deadline));
        const int sta = ibwrt(ud_, buf, static_cast<long>(size));
        sent = static_cast<size_t>(ThreadIbcntl());
        if (sta & ERR) return ThreadIberr() == EABO ? VI_ERROR_TMO : VI_ERROR_IO;
        return sent == size ? VI_SUCCESS : VI_ERROR_IO;
    }

    // A GPIB device talks only when addressed, so nothing waits to be thrown away.
    void discardInput() override {}

    // Reads stop at the termination character inside the library too, or ibrd
    // would wait for the count or EOI.
    ViStatus apply(const Attributes& a) override {
        const int eos = a.termcharEn ? (REOS | a.termchar) : 0;
        return (ibeos(ud_, eos) & ERR) ? VI_ERROR_IO : VI_SUCCESS;
    }

private:
    int ud_;
};

}  // namespace

ViStatus openGpibLink(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out) {
    const int sad = busSecondary(name.gpibSecondary);
    const int ud = ibdev(static_cast<int>(name.board), static_cast<int>(name.gpibPrimary), sad, T3s,
                         1 /* EOI with the last byte */, 0);
    if (ud < 0) return VI_ERROR_RSRC_NFOUND;
    auto link = std::make_unique<GpibLink>(ud);
    short listening = 0;
    if ((ibln(ud, static_cast<int>(name.gpibPrimary), sad, &listening) & ERR) || !listening)
        return VI_ERROR_RSRC_NFOUND;  // no device answers at that address
    if (const ViStatus a = link->apply(attrs); a < 0) return a;
    out = std::move(link);
    return VI_SUCCESS;
}

}  // namespace kvisa

#endif
