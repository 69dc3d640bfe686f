/*
 * Turns cells into values through the driver's own parsers and looks up a setting's limits in its
 * quantity table.
 */
#include "sequence_values.h"

#include <limits>

namespace korvel {

bool cellReal(const std::string& cell, double& value) { return KORVEL_ParseReal(cell.c_str(), &value) == VI_SUCCESS; }

bool cellSwitch(const std::string& cell, bool& value) {
    ViBoolean on = VI_FALSE;
    if (KORVEL_ParseSwitch(cell.c_str(), &on) != VI_SUCCESS) return false;
    value = on != VI_FALSE;
    return true;
}

const KORVEL_Field* levelField(const char* quantity) {
    const KORVEL_Quantity* q = KORVEL_FindQuantity(quantity);
    // The quantity's first field is the one used; an unknown quantity or one without fields gives
    // null.
    return q != nullptr && q->fieldCount > 0 ? &q->fields[0] : nullptr;
}

double lowestLevel(const char* quantity) {
    double min = 0, max = 0;
    if (KORVEL_FieldRange(levelField(quantity), nullptr, &min, &max) < 0) return 0;
    return min;
}

double highestLevel(const char* quantity, const KORVEL_SupplyFigures& figures) {
    // Starting from infinity, a bound the call leaves unset reads as no limit.
    double min = 0, max = std::numeric_limits<double>::infinity();
    if (KORVEL_FieldRange(levelField(quantity), &figures, &min, &max) < 0)
        return std::numeric_limits<double>::infinity();
    return max;
}

}  // namespace korvel
