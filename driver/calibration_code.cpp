// The calibration access code is a setting, never a constant in the command
// code, and never written to any log or message.
#include "calibration_code.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "korvel.h"

namespace korvel {

namespace {

constexpr const char* kDefaultCode = "3091";
constexpr std::size_t kMaxCode = kMaxCalibrationCode;

std::mutex codeMutex;
char configuredCode[kMaxCode + 1];
bool configured = false;

// Printable, no quotation mark (it is sent between quotation marks), and no
// ';' that could chain a command.
bool acceptable(const char* code) {
    const std::size_t length = std::strlen(code);
    if (length == 0 || length > kMaxCode) return false;
    for (const char* p = code; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == ';') return false;
    }
    return true;
}

const char* environmentCode() {
    const char* code = std::getenv("KORVEL_CAL_CODE");
    if (code == nullptr) return kDefaultCode;
    if (acceptable(code)) return code;
    static bool warned = false;
    if (!warned) {
        warned = true;
        std::fprintf(stderr, "KORVEL: KORVEL_CAL_CODE is not a usable access code; using the default\n");
    }
    return kDefaultCode;
}

}  // namespace

CalibrationCode calibrationCode() {
    CalibrationCode copy;
    std::lock_guard<std::mutex> guard(codeMutex);
    std::snprintf(copy.text, sizeof copy.text, "%s", configured ? configuredCode : environmentCode());
    return copy;
}

}  // namespace korvel

extern "C" ViStatus KORVEL_SetCalAccessCode(ViConstString code) {
    std::lock_guard<std::mutex> guard(korvel::codeMutex);
    if (code == nullptr) {
        korvel::configured = false;
        return VI_SUCCESS;
    }
    if (!korvel::acceptable(code)) return VI_ERROR_PARAMETER1;
    std::snprintf(korvel::configuredCode, sizeof korvel::configuredCode, "%s", code);
    korvel::configured = true;
    return VI_SUCCESS;
}
