// readMessage on arbitrary byte streams. A fake link hands the stream out in
// chunks whose sizes come from the input; several reads in a row (with and
// without the termination character, counts below and beyond 256) then must
// deliver a prefix of the stream: nothing lost, doubled or reordered, and the
// bytes kept after a terminator come back first on the next read.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "io_loop.h"
#include "session.h"

using namespace kvisa;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

class FakeLink : public Link {
public:
    FakeLink(std::vector<ViByte> stream, std::vector<size_t> chunks, bool endAtChunks, ViStatus endOfInput)
        : stream_(std::move(stream)), chunks_(std::move(chunks)), endAtChunks_(endAtChunks), endOfInput_(endOfInput) {}

    ViStatus receive(ViByte* buf, size_t size, const Deadline&, size_t& got, bool& end) override {
        check(size > 0);
        if (offset_ == stream_.size()) return endOfInput_;
        // A chunk the caller cannot take whole is handed out in pieces, as a
        // socket keeps what a short read left.
        if (leftInChunk_ == 0) {
            leftInChunk_ = next_ < chunks_.size() ? chunks_[next_++] : stream_.size() - offset_;
            if (leftInChunk_ > stream_.size() - offset_) leftInChunk_ = stream_.size() - offset_;
        }
        got = size < leftInChunk_ ? size : leftInChunk_;
        std::memcpy(buf, stream_.data() + offset_, got);
        offset_ += got;
        leftInChunk_ -= got;
        end = endAtChunks_ && leftInChunk_ == 0;
        return VI_SUCCESS;
    }
    ViStatus send(const ViByte*, size_t size, const Deadline&, size_t& sent) override {
        sent = size;
        return VI_SUCCESS;
    }
    void discardInput() override {}
    ViStatus apply(const Attributes&) override { return VI_SUCCESS; }

    size_t offset() const { return offset_; }

private:
    std::vector<ViByte> stream_;
    std::vector<size_t> chunks_;
    size_t next_ = 0;
    size_t offset_ = 0;
    size_t leftInChunk_ = 0;
    bool endAtChunks_;
    ViStatus endOfInput_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);

    Session s;
    s.name.kind = in.ConsumeBool() ? LinkKind::Serial : LinkKind::Tcp;
    s.attrs.endIn = in.ConsumeBool() ? VI_ASRL_END_TERMCHAR : VI_ASRL_END_NONE;
    s.attrs.termcharEn = in.ConsumeBool() ? VI_TRUE : VI_FALSE;
    s.attrs.termchar = in.ConsumeIntegral<ViUInt8>();
    s.attrs.tmoMs = 0;
    const bool endAtChunks = in.ConsumeBool();
    const ViStatus endOfInput = in.ConsumeBool() ? VI_ERROR_CONN_LOST : VI_ERROR_TMO;

    const size_t reads = in.ConsumeIntegralInRange<size_t>(1, 12);
    std::vector<ViUInt32> counts;
    std::vector<bool> discards;
    for (size_t i = 0; i < reads; ++i) {
        counts.push_back(in.ConsumeIntegralInRange<ViUInt32>(0, 600));
        discards.push_back(in.ConsumeIntegralInRange<int>(0, 7) == 0);
    }
    const size_t chunkCount = in.ConsumeIntegralInRange<size_t>(0, 16);
    std::vector<size_t> chunks;
    for (size_t i = 0; i < chunkCount; ++i) chunks.push_back(in.ConsumeIntegralInRange<size_t>(1, 700));
    const std::vector<ViByte> stream = in.ConsumeRemainingBytes<ViByte>();

    auto owned = std::make_unique<FakeLink>(stream, chunks, endAtChunks, endOfInput);
    FakeLink& link = *owned;
    s.link = std::move(owned);

    const bool stopAtTerm =
        s.attrs.termcharEn || (s.name.kind == LinkKind::Serial && s.attrs.endIn == VI_ASRL_END_TERMCHAR);
    const ViByte term = s.attrs.termchar;

    // Bytes delivered or thrown away, in stream order.
    std::vector<ViByte> taken;
    for (size_t i = 0; i < reads; ++i) {
        if (discards[i]) {
            taken.insert(taken.end(), s.kept.data(), s.kept.data() + s.kept.size());
            discardInput(s, VI_READ_BUF_DISCARD);
            check(s.kept.empty());
        }
        const ViUInt32 count = counts[i];
        // Exactly `count` bytes, so a write past it is caught.
        std::unique_ptr<ViByte[]> buf(new ViByte[count]);
        ViUInt32 ret = 0xFFFFFFFFu;
        const ViStatus st = readMessage(s, buf.get(), count, ret);

        check(ret <= count);
        const void* firstTerm = stopAtTerm && ret > 0 ? std::memchr(buf.get(), term, ret) : nullptr;
        switch (st) {
            case VI_SUCCESS_TERM_CHAR:
                // Ends exactly after the first termination character.
                check(stopAtTerm && ret > 0 && buf[ret - 1] == term);
                check(firstTerm == buf.get() + ret - 1);
                break;
            case VI_SUCCESS_MAX_CNT:
                check(ret == count);
                check(firstTerm == nullptr);
                break;
            case VI_SUCCESS:
                // A message end the link marked.
                check(endAtChunks && ret > 0 && firstTerm == nullptr);
                break;
            default:
                // The link's end of input, passed on unchanged.
                check(st == endOfInput);
                check(link.offset() == stream.size());
                check(firstTerm == nullptr);
                break;
        }
        taken.insert(taken.end(), buf.get(), buf.get() + ret);

        // Nothing lost, doubled or reordered: what was taken, what is kept and
        // what the link still holds are the stream, in that order.
        std::vector<ViByte> whole = taken;
        whole.insert(whole.end(), s.kept.data(), s.kept.data() + s.kept.size());
        whole.insert(whole.end(), stream.begin() + static_cast<std::ptrdiff_t>(link.offset()), stream.end());
        check(whole == stream);
    }
    return 0;
}
