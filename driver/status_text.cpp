// KORVEL_errorMessage: the I/O layer describes its own codes; the driver's
// table names the rest.
#include <cstdio>
#include <cstring>

#include "korvel.h"
#include "kvisa.h"

namespace {

// Turns a status code into readable text in the caller's buffer. The I/O layer is asked first, and
// the table is searched only when that layer answers that it does not know the code. A code found
// in neither place is printed in hexadecimal and reported with a warning.
struct StatusRow {
    ViStatus code;
    const char* text;
};

// New rows go above the last one, whose null text ends the search. Its code cannot serve as the
// end mark, because VI_NULL is 0, the same value as VI_SUCCESS.
const StatusRow kStatusRows[] = {
    {VI_WARN_NSUP_ID_QUERY, "WARNING: ID Query not supported"},
    {VI_WARN_NSUP_RESET, "WARNING: Reset not supported"},
    {VI_WARN_NSUP_SELF_TEST, "WARNING: Self-test not supported"},
    {VI_WARN_NSUP_ERROR_QUERY, "WARNING: Error Query not supported"},
    {VI_WARN_NSUP_REV_QUERY, "WARNING: Revision Query not supported"},
    {VI_ERROR_PARAMETER1, "ERROR: Parameter 1 out of range"},
    {VI_ERROR_PARAMETER2, "ERROR: Parameter 2 out of range"},
    {VI_ERROR_PARAMETER3, "ERROR: Parameter 3 out of range"},
    {VI_ERROR_PARAMETER4, "ERROR: Parameter 4 out of range"},
    {VI_ERROR_PARAMETER5, "ERROR: Parameter 5 out of range"},
    {VI_ERROR_PARAMETER6, "ERROR: Parameter 6 out of range"},
    {VI_ERROR_PARAMETER7, "ERROR: Parameter 7 out of range"},
    {VI_ERROR_PARAMETER8, "ERROR: Parameter 8 out of range"},
    {VI_ERROR_FAIL_ID_QUERY, "ERROR: Identification query failed"},
    {VI_ERROR_INV_RESPONSE, "ERROR: Interpreting instrument response"},
    {KORVEL_ERROR_FILE_OPEN, "ERROR: Opening the specified file"},
    {KORVEL_ERROR_FILE_WRITE, "ERROR: Writing to the specified file"},
    {KORVEL_ERROR_INTERPRETING, "ERROR: Interpreting the instrument's response"},
    {KORVEL_ERROR_INSTRUMENT, "ERROR: The instrument reported an error"},
    {KORVEL_ERROR_PROFILE_REFUSED, "ERROR: The profile was refused"},
    {VI_NULL, nullptr},
};

}  // namespace

extern "C" ViStatus KORVEL_errorMessage(ViSession vi, ViStatus statusCode, ViChar message[]) {
    ViStatus described = viStatusDesc(vi, statusCode, message);
    // A session that is already closed still deserves a description of the
    // status it left behind.
    if (described == VI_ERROR_INV_OBJECT) described = viStatusDesc(VI_NULL, statusCode, message);
    // Any other result, an error included, goes back to the caller without a look at the table.
    if (described != VI_WARN_UNKNOWN_STATUS) return described;
    for (const StatusRow* row = kStatusRows; row->text != nullptr; ++row) {
        if (row->code == statusCode) {
            // The array parameter is really a pointer, so sizeof would not give the buffer's size;
            // the caller must provide 256 characters.
            std::snprintf(message, 256, "%s", row->text);
            return VI_SUCCESS;
        }
    }
    // Going through ViUInt32 first stops sign extension where long has 64 bits: -1 prints as
    // 0xFFFFFFFF, not as sixteen digits.
    std::snprintf(message, 256, "Unknown Error 0x%08lX", static_cast<unsigned long>(static_cast<ViUInt32>(statusCode)));
    return VI_WARN_UNKNOWN_STATUS;
}
