// What a status means to a program: the one classification every client
// shares (the rule is written down in korvel_model.h).
#include "korvel.h"

extern "C" {

ViInt32 KORVEL_StatusClass(ViStatus status) {
    if (status >= 0) return KORVEL_CLASS_SUCCESS;
    if (status >= VI_ERROR_PARAMETER1 && status <= VI_ERROR_PARAMETER8) return KORVEL_CLASS_ARGUMENT;
    switch (status) {
        case VI_ERROR_INV_PARAMETER:
        case VI_ERROR_INV_RSRC_NAME: return KORVEL_CLASS_ARGUMENT;
        case KORVEL_ERROR_INSTRUMENT: return KORVEL_CLASS_INSTRUMENT;
        case VI_ERROR_TMO: return KORVEL_CLASS_TIMEOUT;
        case VI_ERROR_CONN_LOST:
        case VI_ERROR_IO:
        case VI_ERROR_INV_OBJECT:
        case VI_ERROR_RSRC_NFOUND: return KORVEL_CLASS_LINK_LOST;
        case VI_ERROR_ABORT: return KORVEL_CLASS_ABORTED;
        default: return KORVEL_CLASS_OTHER;
    }
}

ViConstString KORVEL_StatusClassName(ViInt32 statusClass) {
    static const char* const kNames[] = {"success",   "argument", "instrument", "timeout",
                                         "link-lost", "aborted",  "other"};
    if (statusClass < 0 || statusClass > KORVEL_CLASS_OTHER) return "other";
    return kNames[statusClass];
}

}  // extern "C"
