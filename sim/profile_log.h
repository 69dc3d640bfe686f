#ifndef QRVSIM_PROFILE_LOG_H
#define QRVSIM_PROFILE_LOG_H

#include <cstddef>
#include <deque>
#include <string>

namespace qrvsim {

// The profile as the supply lived it: every change of the programmed
// voltage, current or output switch, with the simulator's time when the
// command that made it ran. Tests of sequences read it to see what the
// supply held at each step, not only which lines it received. Bounded like
// the wire log: the oldest points go first.
class ProfileLog {
public:
    static constexpr std::size_t kMaxPoints = 100000;

    struct Point {
        double seconds = 0.0;  // sim clock
        double volts = 0.0;
        double amps = 0.0;
        bool output = false;
    };

    // Keeps the point when it differs from the last one kept.
    void note(const Point& point);
    void clear() { points_.clear(); }
    std::size_t size() const { return points_.size(); }
    // The SIM:PROFILE? answer: the count, then "<microseconds> <volts>
    // <amps> <output>" per point, oldest first, each line ended by LF.
    std::string dump() const;

private:
    std::deque<Point> points_;
};

}  // namespace qrvsim

#endif
