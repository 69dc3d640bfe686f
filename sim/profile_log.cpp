/*
 * Keeps a bounded list of supply states and writes it out as text.
 */
#include "profile_log.h"

#include <cmath>

#include "numbers.h"

namespace qrvsim {

void ProfileLog::note(const Point& point) {
    if (!points_.empty()) {
        const Point& last = points_.back();
        // Time is left out of the comparison, so a kept point bears the time its state was first
        // noted.
        if (last.volts == point.volts && last.amps == point.amps && last.output == point.output) return;
    }
    if (points_.size() == kMaxPoints) points_.pop_front();
    points_.push_back(point);
}

std::string ProfileLog::dump() const {
    std::string out = std::to_string(points_.size()) + "\n";
    for (const Point& p : points_) {
        // 1.25 s is written as 1250000.
        out += std::to_string(std::llround(p.seconds * 1e6)) + " " + formatShortest(p.volts) + " " +
               formatShortest(p.amps) + (p.output ? " 1\n" : " 0\n");
    }
    return out;
}

}  // namespace qrvsim
