/*
 * Reports a failed open through a callback that the program may install, or on standard error when
 * there is none. The callback and its userData form one pair behind handlerMutex, and each report
 * works on its own copy of that pair. A copy taken just before a replacement can still be called
 * after it, so the old userData must outlive such a report.
 */
#include "open_failure.h"

#include <cstdio>
#include <mutex>

#include "korvel.h"

namespace korvel {

namespace {

struct Handler {
    KORVEL_OpenFailureHandler call = nullptr;
    void* userData = nullptr;
};

std::mutex handlerMutex;
Handler installed;

}  // namespace

void reportOpenFailure(const char* operation, ViStatus status) {
    char message[64];
    std::snprintf(message, sizeof message, "%s - %08X", operation, static_cast<unsigned>(status));
    Handler handler;
    {
        std::lock_guard<std::mutex> guard(handlerMutex);
        handler = installed;
    }
    // Called outside the lock: a handler may install another one.
    if (handler.call != nullptr) {
        handler.call(operation, status, message, handler.userData);
        return;
    }
    std::fprintf(stderr, "KORVEL Error: %s\n", message);
}

}  // namespace korvel

extern "C" {

ViStatus KORVEL_SetOpenFailureHandler(KORVEL_OpenFailureHandler handler, void* userData) {
    std::lock_guard<std::mutex> guard(korvel::handlerMutex);
    korvel::installed = {handler, userData};
    return VI_SUCCESS;
}

// Installing this silences the reports, whereas a null handler brings standard error back.
void KORVEL_QuietOpenFailure(ViConstString, ViStatus, ViConstString, void*) {}

}  // extern "C"
