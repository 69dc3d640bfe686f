#ifndef QRVSIM_GPIB_BUS_H
#define QRVSIM_GPIB_BUS_H

#include <memory>
#include <optional>
#include <vector>

#include "gpib_device.h"

namespace qrvsim {

// The supplies behind the adapter, by primary address. Every host of the
// adapter face reaches the same devices.
class GpibBus {
public:
    void add(int address, Instrument& instrument, Recorder* recorder) {
        devices_.push_back(std::make_unique<GpibDevice>(address, instrument, recorder));
    }
    // The device at a primary address; null when none answers there. Our
    // supplies use no secondary address, so they ignore one.
    GpibDevice* at(int address) {
        for (auto& d : devices_) {
            if (d->address() == address) return d.get();
        }
        return nullptr;
    }
    int firstAddress() const { return devices_.empty() ? 0 : devices_.front()->address(); }
    // A reply held back by a SLOW fault is still to come from some device.
    bool holding(Clock::time_point now) const {
        for (const auto& d : devices_) {
            if (d->holding(now)) return true;
        }
        return false;
    }
    // When the next reply held back now becomes ready to send.
    std::optional<Clock::time_point> nextRelease(Clock::time_point now) const {
        std::optional<Clock::time_point> at;
        for (const auto& d : devices_) {
            auto t = d->releaseAfter(now);
            if (t && (!at || *t < *at)) at = t;
        }
        return at;
    }
    // Any device requests service (RQS in its status byte).
    bool serviceRequested(Clock::time_point now) {
        for (auto& d : devices_) {
            if (d->serialPoll(now) & 0x40) return true;
        }
        return false;
    }

private:
    std::vector<std::unique_ptr<GpibDevice>> devices_;
};

}  // namespace qrvsim

#endif
