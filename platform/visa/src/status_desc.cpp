/*
 * Turns a status code into text by walking a constant table and copying the matching text into the
 * caller's buffer. One text depends on whether the build has a GPIB library. A code without a row
 * still gets a text, made from its number, and a warning instead of an error.
 */
#include "status_desc.h"

#include <cstdio>

namespace kvisa {
namespace {

// The text points at a string literal, so a row owns nothing and stays valid for the life of the
// process.
struct Row {
    ViStatus code;
    const char* text;
};

#ifdef KVISA_HAVE_GPIB
// Both branches define the same macro, so the table needs one row for this code in either build.
#define KVISA_NO_LIBRARY_TEXT "The GPIB library could not be used for this resource."
#else
// Adjacent literals are joined with nothing between them, so the blank before the closing quote of
// the first one keeps the words apart.
#define KVISA_NO_LIBRARY_TEXT                                                                                       \
    "No GPIB adapter is configured for the board (KORVEL_GPIB<board>=prologix:..., or ~/.config/korvel/gpib.conf) " \
    "and this build has no GPIB library."
#endif

// The first match wins, so a second row for the same code would never be reached. Keep each text
// within 255 characters: a longer one is cut and reported as VI_ERROR_SYSTEM_ERROR.
constexpr Row kRows[] = {
    {VI_SUCCESS, "Operation completed successfully."},
    {VI_SUCCESS_TERM_CHAR, "The read ended at the termination character."},
    {VI_SUCCESS_MAX_CNT, "The read ended because the requested number of bytes arrived."},
    {VI_WARN_UNKNOWN_STATUS, "The status code has no description."},
    {VI_SUCCESS_NESTED_EXCLUSIVE, "The session already held the exclusive lock; it is now nested one level deeper."},
    {VI_ERROR_SYSTEM_ERROR, "The operating system refused a request the I/O library needed."},
    {VI_ERROR_INV_OBJECT, "The session handle is not valid (never opened, or already closed)."},
    {VI_ERROR_RSRC_LOCKED, "Another session holds a lock on the resource."},
    {VI_ERROR_RSRC_NFOUND, "The resource could not be reached: unknown host, refused connection, or no such device."},
    {VI_ERROR_INV_RSRC_NAME,
     "The resource name is malformed, has extra fields, or names an unsupported kind of resource."},
    {VI_ERROR_INV_ACC_MODE, "The access mode is not valid."},
    {VI_ERROR_TMO, "The timeout expired before the operation completed."},
    {VI_ERROR_NSUP_ATTR, "The attribute is not supported by this session."},
    {VI_ERROR_NSUP_ATTR_STATE, "The attribute value is out of range or not supported."},
    {VI_ERROR_ATTR_READONLY, "The attribute can be read but not set."},
    {VI_ERROR_INV_LOCK_TYPE, "The lock type is not valid."},
    {VI_ERROR_INV_ACCESS_KEY, "The access key is not valid."},
    {VI_ERROR_INV_SETUP,
     "The setting of the GPIB board is malformed (see kvGpibBoardInfo for what is wrong); or the setup is invalid."},
    {VI_ERROR_ALLOC, "Not enough memory for the operation."},
    {VI_ERROR_IO, "An input/output error occurred on the link."},
    {VI_ERROR_RSRC_BUSY, "The resource is held by another process (a GPIB adapter serves one process at a time)."},
    {VI_ERROR_NSUP_OPER, "The operation is not supported by this session."},
    {VI_ERROR_ABORT, "The operation was ended by viTerminate before it completed."},
    {VI_ERROR_INV_PARAMETER, "A parameter is not valid (for example a missing buffer)."},
    {VI_ERROR_SESN_NLOCKED, "The session does not hold a lock on the resource."},
    {VI_ERROR_LIBRARY_NFOUND, KVISA_NO_LIBRARY_TEXT},
    {VI_ERROR_CONN_LOST, "The connection was lost: the other end closed or reset the link."},
};

}  // namespace

ViStatus describeStatus(ViStatus status, ViChar desc[]) {
    for (const Row& r : kRows) {
        if (r.code == status) {
            // The buffer's size is not passed in, so the caller must provide 256 bytes. snprintf
            // returns the length the whole text needs: 255 still fits beside the NUL, 256 means
            // the last character was lost.
            const int n = std::snprintf(desc, 256, "%s", r.text);
            return (n >= 0 && n < 256) ? VI_SUCCESS : VI_ERROR_SYSTEM_ERROR;
        }
    }
    // Error codes are negative, and %X expects an unsigned value; the cast makes -1 print as
    // 0xFFFFFFFF.
    std::snprintf(desc, 256, "Unknown status code 0x%08X", static_cast<unsigned>(status));
    return VI_WARN_UNKNOWN_STATUS;
}

}  // namespace kvisa
