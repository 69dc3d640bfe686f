// Ranges, the check of a setting's values, and the checked setting: values,
// setting and the error-queue read that judges it under one held lock.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "error_queue.h"
#include "quantity_table.h"
#include "transaction.h"

using namespace korvel;

namespace {

// As an upper end, infinity means unbounded: any finite value passes the comparison with it.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A figure that is unknown (NaN) or absent bounds nothing.
double known(double figure) { return std::isnan(figure) ? kInfinity : figure; }

// 11/10 of a rating as the decimal number it was written as, rounded once.
// 1.1 * 100.0 is 110.00000000000001: a program would show a bound nobody
// wrote and let a level a hair above 110 V through. The shortest text of the
// double is the decimal the rating was written as; times 11 its digits stay
// whole, and the tenth goes into the exponent.
double headroom(double rated) {
    // Infinity arrives here when known() found no rating. Its text "inf" has no digits for the
    // loop below, so the plain product answers, and infinity stays infinity.
    if (!std::isfinite(rated)) return rated * 11 / 10;
    char text[32];
    const auto shortest = std::to_chars(text, text + sizeof text, rated, std::chars_format::scientific);
    if (shortest.ec != std::errc()) return rated * 11 / 10;
    // "d.ddde+XX": the digits as one whole number, the exponent moved by the
    // digits after the point.
    unsigned long long digits = 0;
    // Counts the digits after the point. For 72.5 the text is "7.25e+01", which gives digits 725,
    // afterPoint 2 and exponent 1.
    int afterPoint = 0;
    bool inFraction = false;
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    for (; p < shortest.ptr && *p != 'e'; ++p) {
        if (*p == '.') {
            inFraction = true;
            continue;
        }
        digits = digits * 10 + static_cast<unsigned>(*p - '0');
        if (inFraction) ++afterPoint;
    }
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so the '+' of the exponent has to be stepped
    // over.
    if (p < shortest.ptr) std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, shortest.ptr, exponent);
    // At most 17 digits: times 11 still fits in 64 bits.
    char scaled[48];
    // The extra -1 in the exponent is the division by ten. 72.5 becomes "7975e-2", read back as
    // 79.75; 100 becomes "11e1", read back as 110. The text holds no decimal point, so the process
    // locale cannot alter it.
    const int length =
        std::snprintf(scaled, sizeof scaled, "%s%llue%d", negative ? "-" : "", digits * 11, exponent - afterPoint - 1);
    double bound = 0.0;
    const auto read = std::from_chars(scaled, scaled + length, bound);
    // Beyond the doubles (or below them) the product says it best.
    if (read.ec != std::errc()) return rated * 11 / 10;
    return bound;
}

// Ranges that need nothing from the supply are settled first. For the others, missing figures give
// infinity, so a check made without figures still applies the lower end and the grammar but
// refuses no value for being too high.
double upperEnd(const KORVEL_Field& field, const KORVEL_SupplyFigures* f) {
    switch (field.range) {
        case KORVEL_RANGE_FIXED: return field.max;
        case KORVEL_RANGE_NONE: return field.max;
        default: break;
    }
    if (f == nullptr) return kInfinity;
    switch (field.range) {
        case KORVEL_RANGE_RATING_VOLT: return known(f->ratedVolt);
        case KORVEL_RANGE_RATING_CURR: return known(f->ratedCurr);
        // The tighter of the two bounds wins. With a rating of 100 and an unknown limit the result
        // is 100; with both unknown it is infinity rather than NaN, which would refuse every
        // value.
        case KORVEL_RANGE_SOFT_LIMIT_VOLT: return std::fmin(known(f->ratedVolt), known(f->voltLimit));
        case KORVEL_RANGE_SOFT_LIMIT_CURR: return std::fmin(known(f->ratedCurr), known(f->currLimit));
        case KORVEL_RANGE_OVP_HEADROOM: return headroom(known(f->ratedVolt));
        default: return kInfinity;
    }
}

// Both numbers are turned into text first, so `format` may hold only %s, at most two of them;
// arguments a format does not use are ignored. A null or empty buffer means the caller wants no
// reason. A long reason is cut to fit and still ends in NUL.
void say(ViChar* reason, ViInt32 size, const char* format, double a = 0, double b = 0) {
    if (reason == nullptr || size <= 0) return;
    char shownA[64], shownB[64];
    shortestReal(a, shownA, sizeof shownA);
    shortestReal(b, shownB, sizeof shownB);
    std::snprintf(reason, static_cast<std::size_t>(size), format, shownA, shownB);
}

// Parses value `i` into `out`; on a refusal writes why.
bool parseField(const KORVEL_Field& field, const char* text, const KORVEL_SupplyFigures* figures, int i,
                SettingValues& out, ViChar* reason, ViInt32 size) {
    ViReal64 min = 0, max = 0;
    KORVEL_FieldRange(&field, figures, &min, &max);
    switch (field.kind) {
        case KORVEL_KIND_REAL:
            if (KORVEL_ParseReal(text, &out.real[i]) < 0) return say(reason, size, "is not a finite number"), false;
            // Both ends belong to the range, so a value equal to max is accepted.
            if (KORVEL_CheckValue(out.real[i], min, max) < 0)
                return say(reason, size, "is outside the range %s to %s", min, max), false;
            return true;
        case KORVEL_KIND_INTEGER:
        case KORVEL_KIND_REGISTER: {
            // The ends are brought into the 32-bit range before the cast, because converting
            // infinity or a larger double to an integer is undefined. An unbounded field thus ends
            // at 2147483647. The cast drops a fraction, so an upper end of 82.5 admits 82 at most.
            const auto lo = static_cast<ViInt32>(std::fmax(min, std::numeric_limits<ViInt32>::min()));
            const auto hi = static_cast<ViInt32>(std::fmin(max, std::numeric_limits<ViInt32>::max()));
            if (KORVEL_ParseInteger(text, lo, hi, &out.whole[i]) < 0)
                return say(reason, size, "is not a whole number from %s to %s", lo, hi), false;
            return true;
        }
        case KORVEL_KIND_SWITCH: {
            ViBoolean on = VI_FALSE;
            if (KORVEL_ParseSwitch(text, &on) < 0) return say(reason, size, "is not on or off"), false;
            // Switches share the `whole` array with integers, registers and words, always as 1 or
            // 0.
            out.whole[i] = on ? 1 : 0;
            return true;
        }
        case KORVEL_KIND_WORD:
            if (KORVEL_ParseWord(&field, text, &out.whole[i]) < 0) {
                // say() takes only numbers, so the list of words is formatted here, under the same
                // test for a missing buffer.
                if (reason != nullptr && size > 0)
                    std::snprintf(reason, static_cast<std::size_t>(size), "is not one of %s", field.words);
                return false;
            }
            return true;
        case KORVEL_KIND_TEXT:
            if (KORVEL_CheckText(text) < 0)
                return say(reason, size, "refused, a ';' or control character would chain commands"), false;
            out.text[i] = text;
            return true;
        default: return say(reason, size, "is not a value this quantity takes"), false;
    }
}

// Parses the values in order and stops at the first refusal; by then `parsed` already holds the
// ones before it, so use it only on success. A refusedIndex of -1 together with an error means the
// setting as a whole was refused, not one value.
ViStatus checkValues(const QuantityRow* row, ViInt32 count, const ViConstString values[],
                     const KORVEL_SupplyFigures* figures, SettingValues& parsed, ViInt32* refusedIndex, ViChar* reason,
                     ViInt32 size) {
    if (refusedIndex != nullptr) *refusedIndex = -1;
    if (row == nullptr || row->set == nullptr) {
        say(reason, size, "is not a setting");
        return VI_ERROR_INV_PARAMETER;
    }
    const KORVEL_Quantity& q = row->quantity;
    // A setting without fields may come with a null `values`; any other count needs the array.
    if (count != q.fieldCount || (count > 0 && values == nullptr)) {
        if (reason != nullptr && size > 0)
            std::snprintf(reason, static_cast<std::size_t>(size), "takes %d value%s", static_cast<int>(q.fieldCount),
                          q.fieldCount == 1 ? "" : "s");
        return VI_ERROR_INV_PARAMETER;
    }
    for (int i = 0; i < count; ++i) {
        if (!parseField(q.fields[i], values[i], figures, i, parsed, reason, size)) {
            if (refusedIndex != nullptr) *refusedIndex = i;
            // The status names the position the value has as an argument, so it differs from one
            // refused value to the next.
            return KORVEL_ValueStatus(&q, i);
        }
    }
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

// The test is written as what must hold, so NaN, for which each comparison is false, is refused.
// The opposite form, value < min || value > max, would let it through.
ViStatus KORVEL_CheckValue(ViReal64 value, ViReal64 min, ViReal64 max) {
    return (value >= min && value <= max) ? VI_SUCCESS : VI_ERROR_INV_PARAMETER;
}

// `figures` may be null, which leaves an end that depends on the supply at infinity. Only the
// upper end can depend on the supply; the lower one comes straight from the field.
ViStatus KORVEL_FieldRange(const KORVEL_Field* field, const KORVEL_SupplyFigures* figures, ViReal64* min,
                           ViReal64* max) {
    if (field == nullptr) return VI_ERROR_PARAMETER1;
    if (min == nullptr) return VI_ERROR_PARAMETER3;
    if (max == nullptr) return VI_ERROR_PARAMETER4;
    *min = field->min;
    *max = upperEnd(*field, figures);
    return VI_SUCCESS;
}

ViStatus KORVEL_ReadSupplyFigures(ViSession vi, KORVEL_SupplyFigures* figures) {
    if (figures == nullptr) return VI_ERROR_PARAMETER2;
    // Both queries fill this local copy, so a failure in either leaves the caller's figures
    // untouched. The limits start as NaN, which known() reads as no bound.
    KORVEL_SupplyFigures read{0, 0, NAN, NAN};
    Sequence steps(vi);
    steps.call([&] { return KORVEL_ModelQuery(vi, &read.ratedVolt, &read.ratedCurr); }).call([&] {
        return KORVEL_SoftLimitsQuery(vi, &read.voltLimit, &read.currLimit);
    });
    const ViStatus status = steps.finish();
    if (status >= 0) *figures = read;
    return status;
}

ViStatus KORVEL_QuantityRange(ViSession vi, const KORVEL_Quantity* quantity, ViInt32 fieldIndex, ViReal64* min,
                              ViReal64* max) {
    if (quantity == nullptr) return VI_ERROR_PARAMETER2;
    if (fieldIndex < 0 || fieldIndex >= quantity->fieldCount) return VI_ERROR_PARAMETER3;
    const KORVEL_Field& field = quantity->fields[fieldIndex];
    // Such a range is answered without any traffic, so this path works without using the session.
    if (field.range == KORVEL_RANGE_FIXED || field.range == KORVEL_RANGE_NONE)
        return KORVEL_FieldRange(&field, nullptr, min, max);
    KORVEL_SupplyFigures figures{};
    const ViStatus status = KORVEL_ReadSupplyFigures(vi, &figures);
    if (status < 0) return status;
    return KORVEL_FieldRange(&field, &figures, min, max);
}

// Maps a value's index to the parameter error of its position. With firstPosition 2, index 1 gives
// VI_ERROR_PARAMETER1 + 1 + 1, which is VI_ERROR_PARAMETER3; this relies on those codes being
// consecutive.
ViStatus KORVEL_ValueStatus(const KORVEL_Quantity* quantity, ViInt32 index) {
    const QuantityRow* row = rowOf(quantity);
    if (row == nullptr || index < 0 || index >= quantity->fieldCount) return VI_ERROR_INV_PARAMETER;
    return VI_ERROR_PARAMETER1 + (row->firstPosition - 1) + index;
}

// Needs no session: it runs the check KORVEL_SetQuantity makes, then drops the parsed values. Pass
// figures to have limits that depend on the supply applied too.
ViStatus KORVEL_CheckSetting(const KORVEL_Quantity* quantity, ViInt32 valueCount, const ViConstString values[],
                             const KORVEL_SupplyFigures* figures, ViInt32* refusedIndex, ViChar reason[],
                             ViInt32 reasonSize) {
    SettingValues parsed;
    return checkValues(rowOf(quantity), valueCount, values, figures, parsed, refusedIndex, reason, reasonSize);
}

ViStatus KORVEL_SetQuantity(ViSession vi, ViConstString name, ViInt32 valueCount, const ViConstString values[],
                            ViInt32 flags, KORVEL_ErrorEntry entries[], ViInt32 entryCapacity, ViInt32* entryCount) {
    // Cleared before the first return, so a refused setting reports no entries.
    if (entryCount != nullptr) *entryCount = 0;
    const QuantityRow* row = findRow(name);
    SettingValues parsed;
    // Fixed ranges and the grammar first: a value refused there is refused
    // without the lock or a line.
    ViStatus status = checkValues(row, valueCount, values, nullptr, parsed, nullptr, nullptr, 0);
    if (status < 0) return status;
    Sequence steps(vi);
    if ((flags & KORVEL_SET_SUPPLY_RANGE) != 0) {
        KORVEL_SupplyFigures figures{};
        // The values are checked again, now against the figures just read, and parsed anew into
        // the same `parsed` that the set step uses.
        steps.call([&] { return KORVEL_ReadSupplyFigures(vi, &figures); }).call([&] {
            return checkValues(row, valueCount, values, &figures, parsed, nullptr, nullptr, 0);
        });
    }
    steps.call([&] { return row->set(vi, parsed); });
    int total = 0;
    if ((flags & KORVEL_SET_NO_QUEUE) == 0) {
        // Without a buffer the queue is still read and counted, so an instrument error still shows
        // in the returned status.
        const int capacity = entries == nullptr ? 0 : entryCapacity;
        steps.call([&] { return drainErrorQueue(vi, entries, capacity, &total); });
    }
    status = steps.finish();
    // Reports the entries stored, not those read: 5 read with room for 3 gives 3.
    if (entryCount != nullptr) *entryCount = std::min(total, entries == nullptr ? 0 : static_cast<int>(entryCapacity));
    // The exchange itself succeeded, but the queue held at least one error. A failed exchange
    // keeps its own status, and with KORVEL_SET_NO_QUEUE total stays 0.
    if (status >= 0 && total > 0) return KORVEL_ERROR_INSTRUMENT;
    return status;
}

}  // extern "C"
