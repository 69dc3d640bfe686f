/*
 * Models the programmable levels, ramps, presets and protection of a power supply against a
 * resistive load. A level is either a stored number or, while a ramp exists, the ramp's value at
 * the time asked for; volts() and amps() hide the difference. Setters check first and change state
 * only when the value passes. Nothing advances by itself: evaluate() must be called for finished
 * ramps to settle and for protection to switch the output off.
 */
#include "supply.h"

#include <algorithm>
#include <cmath>

#include "error_queue.h"
#include "ratings.h"

namespace qrvsim {

namespace {

std::optional<Ramp> makeRamp(double from, double to, double seconds, double now) {
    // Written as a negated comparison so that NaN, like zero and negative times, gives no ramp.
    if (!(seconds > 0.0)) return std::nullopt;
    return Ramp{from, to, now, seconds};
}

// A ramp starts from the level as it is now, mid-ramp included; with no time
// to ramp over, the level is the target at once.
void startRamp(std::optional<Ramp>& ramp, double& level, double from, double target, double seconds, double now) {
    ramp = makeRamp(from, target, seconds, now);
    // While the ramp runs the level holds its start, and settleRamps() or abort() later puts in
    // the value reached.
    level = ramp ? from : target;
}

// A setting the supply bounds is stored whole or, out of range, not at all.
int storeWithin(double& setting, double v, double hi) {
    if (!inRange(v, 0.0, hi)) return err::kDataOutOfRange;
    setting = v;
    return 0;
}

int storeWithin(int& setting, int n, int lo, int hi) {
    if (n < lo || n > hi) return err::kDataOutOfRange;
    setting = n;
    return 0;
}

}  // namespace

Supply::Supply(Settings powerOn, double loadOhms)
    : volts_(powerOn.volts),
      amps_(powerOn.amps),
      ovp_(powerOn.ovp),
      voltLimit_(rating::kVolts),
      ampLimit_(rating::kAmps),
      loadOhms_(loadOhms) {}

// Limits, load and recorded protection events are left as they are.
void Supply::reset(double) {
    volts_ = 0.0;
    amps_ = rating::kAmps;
    ovp_ = rating::kOvpVolts;
    output_ = false;
    foldback_ = 0;
    delay_ = 0.5;
    voltAverages_ = 1;
    ampAverages_ = 1;
    voltRamp_.reset();
    ampRamp_.reset();
    trigVolts_.reset();
    trigAmps_.reset();
    voltRampPreset_.reset();
    ampRampPreset_.reset();
    foldbackSince_.reset();
}

int Supply::checkVolts(double v) const {
    // The lower of the rating and the programmed limit rules: with a limit of 60, a request for 70
    // is refused.
    return inRange(v, 0.0, std::min(rating::kVolts, voltLimit_)) ? 0 : err::kDataOutOfRange;
}

int Supply::checkAmps(double a) const {
    return inRange(a, 0.0, std::min(rating::kAmps, ampLimit_)) ? 0 : err::kDataOutOfRange;
}

int Supply::setVolts(double v, double) {
    if (int e = checkVolts(v)) return e;
    // Without this volts() would go on following the old ramp and ignore the new level.
    voltRamp_.reset();
    volts_ = v;
    return 0;
}

int Supply::setAmps(double a, double) {
    if (int e = checkAmps(a)) return e;
    ampRamp_.reset();
    amps_ = a;
    return 0;
}

int Supply::setOvp(double v) { return storeWithin(ovp_, v, rating::kOvpVolts); }

int Supply::setVoltLimit(double v) { return storeWithin(voltLimit_, v, rating::kVolts); }

int Supply::setAmpLimit(double a) { return storeWithin(ampLimit_, a, rating::kAmps); }

void Supply::setOutput(bool on, double) {
    // Repeating the present state must not restart a running foldback delay.
    if (on != output_) foldbackSince_.reset();
    output_ = on;
}

int Supply::setFoldback(int mode) {
    if (const int e = storeWithin(foldback_, mode, 0, 2)) return e;
    foldbackSince_.reset();
    return 0;
}

int Supply::setProtectionDelay(double seconds) { return storeWithin(delay_, seconds, rating::kMaxProtectionDelay); }

int Supply::setVoltAverages(int n) { return storeWithin(voltAverages_, n, 1, rating::kMaxAverages); }

int Supply::setAmpAverages(int n) { return storeWithin(ampAverages_, n, 1, rating::kMaxAverages); }

int Supply::setLoad(double ohms) {
    // The negated test catches NaN as well as negatives; zero, a short circuit, is allowed.
    if (!(ohms >= 0.0) || !std::isfinite(ohms)) return err::kDataOutOfRange;
    loadOhms_ = ohms;
    return 0;
}

int Supply::presetVolts(double v) {
    if (int e = checkVolts(v)) return e;
    trigVolts_ = v;
    return 0;
}

int Supply::presetAmps(double a) {
    if (int e = checkAmps(a)) return e;
    trigAmps_ = a;
    return 0;
}

int Supply::trigger(int type, double now) {
    if (type < 1 || type > 3) return err::kDataOutOfRange;
    // One preset's failure does not stop the other, and when both fail the current's error is
    // returned.
    int result = 0;
    // Presets stay armed after a trigger: the front panel keeps its armed flags
    // and may fire the same preset again.
    if ((type & 1) && trigVolts_) {
        // setVolts() checks again, because the limit may have been lowered since the preset was
        // stored.
        if (int e = setVolts(*trigVolts_, now)) result = e;
    }
    if ((type & 2) && trigAmps_) {
        if (int e = setAmps(*trigAmps_, now)) result = e;
    }
    return result;
}

int Supply::rampVolts(double target, double seconds, double now) {
    if (int e = checkVolts(target)) return e;
    startRamp(voltRamp_, volts_, volts(now), target, seconds, now);
    return 0;
}

int Supply::rampAmps(double target, double seconds, double now) {
    if (int e = checkAmps(target)) return e;
    startRamp(ampRamp_, amps_, amps(now), target, seconds, now);
    return 0;
}

int Supply::presetVoltRamp(double target, double seconds) {
    if (int e = checkVolts(target)) return e;
    voltRampPreset_ = RampPreset{target, seconds};
    return 0;
}

int Supply::presetAmpRamp(double target, double seconds) {
    if (int e = checkAmps(target)) return e;
    ampRampPreset_ = RampPreset{target, seconds};
    return 0;
}

int Supply::triggerRamps(double now) {
    int result = 0;
    if (voltRampPreset_) {
        if (int e = rampVolts(voltRampPreset_->target, voltRampPreset_->seconds, now)) result = e;
    }
    if (ampRampPreset_) {
        if (int e = rampAmps(ampRampPreset_->target, ampRampPreset_->seconds, now)) result = e;
    }
    return result;
}

void Supply::abort(double now) {
    trigVolts_.reset();
    trigAmps_.reset();
    voltRampPreset_.reset();
    ampRampPreset_.reset();
    // A ramp under way stops where it has got to.
    volts_ = volts(now);
    amps_ = amps(now);
    // The ramps go only after both levels were read, since volts() and amps() follow a ramp while
    // it exists.
    voltRamp_.reset();
    ampRamp_.reset();
}

double Supply::volts(double now) const { return voltRamp_ ? voltRamp_->valueAt(now) : volts_; }

double Supply::amps(double now) const { return ampRamp_ ? ampRamp_->valueAt(now) : amps_; }

OperatingPoint Supply::point(double now) const { return operatingPoint(output_, volts(now), amps(now), loadOhms_); }

uint8_t Supply::condition(double now) const {
    switch (point(now).regulation) {
        case Regulation::ConstantVoltage: return prot::kConstantVoltage;
        case Regulation::ConstantCurrent: return prot::kConstantCurrent;
        case Regulation::Off: break;
    }
    return 0;
}

void Supply::settleRamps(double t) {
    if (voltRamp_ && voltRamp_->end() <= t) {
        volts_ = voltRamp_->to;
        voltRamp_.reset();
    }
    if (ampRamp_ && ampRamp_->end() <= t) {
        amps_ = ampRamp_->to;
        ampRamp_.reset();
    }
}

void Supply::trip(uint8_t eventBit) {
    output_ = false;
    // Bits add up until they are cleared, so an earlier trip stays visible.
    events_ |= eventBit;
    foldbackSince_.reset();
}

void Supply::protect(double t) {
    if (!output_) return;
    OperatingPoint p = point(t);
    // Overvoltage is judged on the programmed level as well as the output, and comes before
    // foldback, whose delay it does not wait for.
    if (volts(t) > ovp_ + kRangeSlack || p.volts > ovp_ + kRangeSlack) {
        trip(prot::kOvp);
        return;
    }
    bool folding = (foldback_ == 1 && p.regulation == Regulation::ConstantVoltage) ||
                   (foldback_ == 2 && p.regulation == Regulation::ConstantCurrent);
    if (!folding) {
        // Leaving the folding mode ends the count, so only an unbroken spell can trip.
        foldbackSince_.reset();
        return;
    }
    if (!foldbackSince_) foldbackSince_ = t;
    // With a delay of 0.5 and folding first seen at 2.0, the first look at 2.5 or later trips; a
    // delay of 0 trips on that first look.
    if (t - *foldbackSince_ >= delay_) trip(prot::kFoldback);
}

void Supply::evaluate(double now) {
    // A ramp that ended since the last look may have changed the regulation
    // mode or crossed the protection level at its end; look at that instant first.
    for (;;) {
        // Takes the earliest ramp end before now: with ends at 3 and 5 and now at 8, the looks are
        // at 3, 5 and then 8 below.
        double next = now;
        if (voltRamp_ && voltRamp_->end() < next) next = voltRamp_->end();
        if (ampRamp_ && ampRamp_->end() < next) next = ampRamp_->end();
        // Each pass settles at least one of the two ramps, so this is reached after two passes at
        // most; a ramp ending exactly now is left to the lines below.
        if (next >= now) break;
        protect(next);
        settleRamps(next);
    }
    settleRamps(now);
    protect(now);
}

}  // namespace qrvsim
