#include "entry_ranges.h"

#include "app_state.h"
#include "korvel.h"
#include "toolkit.h"

#include <limits>

EntryRange entryRange(const char* quantity, int field) {
    constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
    const KORVEL_SupplyFigures figures{maxVolt, maxCurr, kUnknown, kUnknown};
    EntryRange range{0.0, 0.0};
    const KORVEL_Quantity* q = KORVEL_FindQuantity(quantity);
    // A name the table does not know is a fault of this program: the entry
    // then takes nothing but 0.
    if (q == nullptr || field < 0 || field >= q->fieldCount) return range;
    KORVEL_FieldRange(&q->fields[field], &figures, &range.min, &range.max);
    return range;
}

void limitEntry(int panel, int control, const char* quantity, int field) {
    const EntryRange range = entryRange(quantity, field);
    SetCtrlAttribute(panel, control, ATTR_MAX_VALUE, range.max);
    SetCtrlAttribute(panel, control, ATTR_MIN_VALUE, range.min);
}
