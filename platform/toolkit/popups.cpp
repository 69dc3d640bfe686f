// Message, prompt and button popups: the arguments checked here, the popup
// itself shown by the back end.
#include "panel_model.h"
#include "program_thread.h"
#include "text_copy.h"
#include "ui_backend.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace tk;

namespace {
// Building a std::string from a null pointer is undefined, so null becomes an empty text first.
std::string orEmpty(const char* text) { return text ? text : ""; }
}  // namespace

extern "C" {

int MessagePopup(const char* title, const char* message) {
    // onWindow returns only after the work has run, so the arguments can be captured by reference.
    return onWindow([&]() -> int {
        const std::string t = orEmpty(title), m = orEmpty(message);
        // Without a runtime the message goes to standard error and the call still succeeds,
        // whereas the popups that need an answer return TK_ERR_NO_RUNTIME.
        if (!rt().initialised) {
            std::fprintf(stderr, "%s: %s\n", t.c_str(), m.c_str());
            std::fflush(stderr);
            return 0;
        }
        uiBackend().message(t, m);
        return 0;
    });
}

int PromptPopup(const char* title, const char* message, char* buffer, int maxLength) {
    return onWindow([&]() -> int {
        if (!buffer || maxLength < 0) return TK_ERR_BAD_ARGUMENT;
        // Emptied before the popup can fail or be cancelled, so the caller then reads an empty
        // string.
        buffer[0] = '\0';
        const std::string t = orEmpty(title), m = orEmpty(message);
        if (!rt().initialised) {
            std::fprintf(stderr, "%s: %s (no user interface to answer it)\n", t.c_str(), m.c_str());
            return TK_ERR_NO_RUNTIME;
        }
        const std::optional<std::string> answer = uiBackend().prompt(t, m, maxLength);
        // No answer returns 1 and leaves the buffer empty; an empty answer returns 0.
        if (!answer) return 1;
        // maxLength leaves out the terminator: 10 calls for a buffer of 11 bytes.
        copyBounded(*answer, buffer, maxLength + 1);
        return 0;
    });
}

int GenericMessagePopup(const char* title, const char* message, const char* button1, const char* button2,
                        const char* button3, char* responseBuffer, int maxResponseLength, int, int, int enterButton,
                        int escapeButton) {
    return onWindow([&]() -> int {
        if (responseBuffer && maxResponseLength > 0) responseBuffer[0] = '\0';
        const std::string t = orEmpty(title), m = orEmpty(message);
        std::vector<std::string> labels;
        for (const char* label : {button1, button2, button3}) {
            // The first null or empty label ends the row: "Yes", "", "Cancel" gives one button. An
            // empty first label gives TK_ERR_BAD_ARGUMENT, even without a runtime.
            if (!label || !*label) break;
            labels.emplace_back(label);
        }
        if (labels.empty()) return TK_ERR_BAD_ARGUMENT;
        if (!rt().initialised) {
            std::fprintf(stderr, "%s: %s (no user interface to answer it)\n", t.c_str(), m.c_str());
            return TK_ERR_NO_RUNTIME;
        }
        return uiBackend().chooseButton(t, m, labels, enterButton, escapeButton);
    });
}

}  // extern "C"
