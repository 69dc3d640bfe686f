#ifndef QRVSIM_SUPPLY_H
#define QRVSIM_SUPPLY_H

#include <cstdint>
#include <optional>

#include "operating_point.h"
#include "ramp.h"

namespace qrvsim {

// Protection event / condition register bits.
namespace prot {
inline constexpr uint8_t kConstantVoltage = 0x01;
inline constexpr uint8_t kConstantCurrent = 0x02;
inline constexpr uint8_t kOvp = 0x08;
inline constexpr uint8_t kFoldback = 0x40;
}  // namespace prot

// The power stage: programmed settings, ramps and presets, the load, and the
// protection that can switch the output off. Times are sim-clock seconds.
// Setters return 0 or the SCPI error code of a rejected value (the setting
// then stays as it was).
class Supply {
public:
    struct Settings {
        double volts = 0.0;
        double amps = 150.0;
        double ovp = 110.0;
    };

    explicit Supply(Settings powerOn, double loadOhms);

    // *RST: the factory levels, output off, presets and ramps dropped.
    void reset(double now);

    int setVolts(double v, double now);
    int setAmps(double a, double now);
    int setOvp(double v);
    int setVoltLimit(double v);
    int setAmpLimit(double a);
    void setOutput(bool on, double now);
    int setFoldback(int mode);
    int setProtectionDelay(double seconds);
    int setVoltAverages(int n);
    int setAmpAverages(int n);
    int setLoad(double ohms);

    int presetVolts(double v);
    int presetAmps(double a);
    int trigger(int type, double now);
    int rampVolts(double target, double seconds, double now);
    int rampAmps(double target, double seconds, double now);
    int presetVoltRamp(double target, double seconds);
    int presetAmpRamp(double target, double seconds);
    int triggerRamps(double now);
    void abort(double now);

    // Brings ramps and protection up to the given time.
    void evaluate(double now);

    double volts(double now) const;
    double amps(double now) const;
    double ovp() const { return ovp_; }
    double voltLimit() const { return voltLimit_; }
    double ampLimit() const { return ampLimit_; }
    bool output() const { return output_; }
    int foldback() const { return foldback_; }
    double protectionDelay() const { return delay_; }
    int voltAverages() const { return voltAverages_; }
    int ampAverages() const { return ampAverages_; }
    double load() const { return loadOhms_; }
    OperatingPoint point(double now) const;
    uint8_t condition(double now) const;

    uint8_t protectionEvents() const { return events_; }
    void clearProtectionEvents() { events_ = 0; }

    const std::optional<double>& presetVoltsValue() const { return trigVolts_; }
    const std::optional<double>& presetAmpsValue() const { return trigAmps_; }
    const std::optional<RampPreset>& voltRampPreset() const { return voltRampPreset_; }
    const std::optional<RampPreset>& ampRampPreset() const { return ampRampPreset_; }
    bool voltRamping() const { return voltRamp_.has_value(); }
    bool ampRamping() const { return ampRamp_.has_value(); }

private:
    int checkVolts(double v) const;
    int checkAmps(double a) const;
    void settleRamps(double t);
    void protect(double t);
    void trip(uint8_t eventBit);

    double volts_;
    double amps_;
    double ovp_;
    double voltLimit_;
    double ampLimit_;
    bool output_ = false;
    int foldback_ = 0;
    double delay_ = 0.5;
    int voltAverages_ = 1;
    int ampAverages_ = 1;
    double loadOhms_;

    std::optional<Ramp> voltRamp_;
    std::optional<Ramp> ampRamp_;
    std::optional<double> trigVolts_;
    std::optional<double> trigAmps_;
    std::optional<RampPreset> voltRampPreset_;
    std::optional<RampPreset> ampRampPreset_;

    uint8_t events_ = 0;
    std::optional<double> foldbackSince_;
};

}  // namespace qrvsim

#endif
