#include "sequence_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace korvel {

// Stand-in until the supply model's grammar is merged.
bool cellReal(const std::string& cell, double& value) {
    if (cell.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(cell.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool cellSwitch(const std::string& cell, bool& value) {
    if (cell == "on" || cell == "1" || cell == "yes") {
        value = true;
        return true;
    }
    if (cell == "off" || cell == "0" || cell == "no") {
        value = false;
        return true;
    }
    return false;
}

}  // namespace korvel
