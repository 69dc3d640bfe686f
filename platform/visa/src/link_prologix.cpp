// GPIB devices behind a Prologix-compatible adapter, and the adapter's own
// PRLGX-...::INTFC names. Sessions of this process that reach the same
// adapter share one PrologixAdapter (one connection, one mutex).
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "gpib_board_setting.h"
#include "link.h"
#include "prologix_adapter.h"
#include "rsrc_name.h"

namespace kvisa {
namespace {

std::mutex registryMutex;
std::map<std::string, std::weak_ptr<PrologixAdapter>>& registry() {
    static std::map<std::string, std::weak_ptr<PrologixAdapter>> adapters;
    return adapters;
}

// The live adapter for `setting`, opening it where no session holds one.
// Opening happens under the registry's mutex so that two sessions opening at
// once cannot make two connections (the second would find its own lock file
// taken).
ViStatus adapterFor(const BoardSetting& setting, ViUInt32 timeoutMs, std::shared_ptr<PrologixAdapter>& out) {
    std::lock_guard<std::mutex> guard(registryMutex);
    auto& slot = registry()[setting.key()];
    if (auto alive = slot.lock(); alive && !alive->lost()) {
        out = std::move(alive);
        return VI_SUCCESS;
    }
    std::shared_ptr<PrologixAdapter> fresh;
    if (const ViStatus st = PrologixAdapter::open(setting, timeoutMs, fresh); st < 0) return st;
    slot = fresh;
    out = std::move(fresh);
    return VI_SUCCESS;
}

class AdapterLink final : public Link {
public:
    AdapterLink(std::shared_ptr<PrologixAdapter> adapter, GpibAddress address)
        : adapter_(std::move(adapter)), address_(address) {}

    ViStatus receive(ViByte* buf, size_t size, const Deadline& deadline, size_t& got, bool& end) override {
        got = 0;
        end = false;
        if (pending_.empty()) {
            if (pendingError_ < 0) return std::exchange(pendingError_, VI_SUCCESS);
            if (deadline.expired()) return VI_ERROR_TMO;
            bool ended = false;
            const ViStatus st = adapter_->read(address_, deadline, pending_, ended);
            pendingEnded_ = ended;
            head_ = 0;
            if (pending_.empty()) {
                if (st < 0) return st;
                // An empty message still ends with EOI; it ends the read.
                end = ended;
                return ended ? VI_SUCCESS : VI_ERROR_TMO;
            }
            // What came before an error is delivered first, the error next.
            pendingError_ = st < 0 ? st : VI_SUCCESS;
        }
        got = std::min(size, pending_.size() - head_);
        std::memcpy(buf, pending_.data() + head_, got);
        head_ += got;
        if (head_ == pending_.size()) {
            end = pendingEnded_;
            pending_.clear();
            head_ = 0;
        }
        return VI_SUCCESS;
    }

    ViStatus send(const ViByte* buf, size_t size, const Deadline& deadline, size_t& sent) override {
        return adapter_->write(address_, buf, size, deadline, sent);
    }

    // Only this session's own unread reply: the adapter never holds bytes
    // for anyone between exchanges.
    void discardInput() override {
        pending_.clear();
        head_ = 0;
        pendingError_ = VI_SUCCESS;
    }

    ViStatus apply(const Attributes&) override { return VI_SUCCESS; }

    ViStatus clearDevice(const Deadline& deadline) override {
        discardInput();
        return adapter_->clear(address_, deadline);
    }
    ViStatus readStatusByte(const Deadline& deadline, ViUInt16& stb) override {
        return adapter_->serialPoll(address_, deadline, stb);
    }
    ViStatus trigger(const Deadline& deadline) override { return adapter_->trigger(address_, deadline); }

private:
    std::shared_ptr<PrologixAdapter> adapter_;
    GpibAddress address_;
    std::vector<ViByte> pending_;
    size_t head_ = 0;
    bool pendingEnded_ = false;
    ViStatus pendingError_ = VI_SUCCESS;
};

// The adapter itself: holds it open (and the board bound) while the session
// lives; there is no device to talk to.
class AdapterIntfcLink final : public Link {
public:
    explicit AdapterIntfcLink(std::shared_ptr<PrologixAdapter> adapter) : adapter_(std::move(adapter)) {}
    ViStatus receive(ViByte*, size_t, const Deadline&, size_t& got, bool& end) override {
        got = 0;
        end = false;
        return VI_ERROR_NSUP_OPER;
    }
    ViStatus send(const ViByte*, size_t, const Deadline&, size_t& sent) override {
        sent = 0;
        return VI_ERROR_NSUP_OPER;
    }
    void discardInput() override {}
    ViStatus apply(const Attributes&) override { return VI_SUCCESS; }

private:
    std::shared_ptr<PrologixAdapter> adapter_;
};

}  // namespace

std::unique_ptr<Link> makeAdapterLink(std::shared_ptr<PrologixAdapter> adapter, const GpibAddress& address) {
    return std::make_unique<AdapterLink>(std::move(adapter), address);
}

ViStatus openAdapterLink(const ResourceName& name, const BoardSetting& board, const Attributes& attrs,
                         std::unique_ptr<Link>& out) {
    std::shared_ptr<PrologixAdapter> adapter;
    if (const ViStatus st = adapterFor(board, attrs.tmoMs, adapter); st < 0) return st;
    GpibAddress a;
    a.primary = static_cast<int>(name.gpibPrimary);
    a.secondary = name.gpibSecondary;
    out = makeAdapterLink(std::move(adapter), a);
    return VI_SUCCESS;
}

ViStatus openAdapterIntfcLink(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out) {
    BoardSetting s;
    if (name.adapterOnSerial) {
        s.kind = AdapterKind::PrologixSerial;
        s.devicePath = name.devicePath;
        s.text = "prologix:" + name.devicePath;
    } else {
        s.kind = AdapterKind::PrologixTcp;
        s.host = name.host;
        s.numericHost = name.numericHost;
        s.port = name.port;
        s.text = "prologix:" + (name.numericHost ? "[" + name.host + "]" : name.host) + ":" + std::to_string(name.port);
    }
    s.origin = name.canonical;
    std::shared_ptr<PrologixAdapter> adapter;
    if (const ViStatus st = adapterFor(s, attrs.tmoMs, adapter); st < 0) return st;
    bindBoard(name.board, s);
    out = std::make_unique<AdapterIntfcLink>(std::move(adapter));
    return VI_SUCCESS;
}

}  // namespace kvisa
