#ifndef QRVSIM_RAMP_H
#define QRVSIM_RAMP_H

namespace qrvsim {

// A programmed value moving linearly from one level to another.
struct Ramp {
    double from = 0.0;
    double to = 0.0;
    double start = 0.0;     // sim-clock seconds
    double duration = 0.0;  // > 0

    double end() const { return start + duration; }
    double valueAt(double t) const {
        if (t <= start) return from;
        if (t >= end()) return to;
        return from + (to - from) * ((t - start) / duration);
    }
};

struct RampPreset {
    double target = 0.0;
    double seconds = 0.0;
};

}  // namespace qrvsim

#endif
