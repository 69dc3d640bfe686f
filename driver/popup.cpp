#include "popup.h"

#include <cstdio>

// Resolved at load time when the program links the panel toolkit; the driver
// itself must not depend on it.
extern "C" int MessagePopup(const char* title, const char* message) __attribute__((weak));

namespace korvel {

void showFailure(const char* title, const char* text) {
    if (MessagePopup != nullptr) {
        MessagePopup(title, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", title, text);
}

}  // namespace korvel
