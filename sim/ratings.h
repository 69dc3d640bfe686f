#ifndef QRVSIM_RATINGS_H
#define QRVSIM_RATINGS_H

namespace qrvsim {

// The QRV100-150's hardware ranges.
namespace rating {
inline constexpr double kVolts = 100.0;
inline constexpr double kAmps = 150.0;
inline constexpr double kOvpVolts = 110.0;
inline constexpr double kMaxProtectionDelay = 60.0;
inline constexpr int kMaxAverages = 100;
}  // namespace rating

// Tolerance for range checks, so a bound sent as "%f" text is accepted.
inline constexpr double kRangeSlack = 1e-9;

inline bool inRange(double v, double lo, double hi) { return v >= lo - kRangeSlack && v <= hi + kRangeSlack; }

}  // namespace qrvsim

#endif
