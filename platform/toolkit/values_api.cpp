// Control values: numbers convert among the numeric types, text boxes hold
// text.
#include "control_state.h"
#include "panel_model.h"
#include "program_thread.h"
#include "text_copy.h"

#include <string>

using namespace tk;

namespace {

// Checks run from the outside in, so the code returned names the first thing missing: runtime,
// panel, then control. On 0, out points to the control; callers must not use it after any other
// result.
int lookup(int panel, int control, Control*& out) {
    if (!rt().initialised) return TK_ERR_NO_RUNTIME;
    if (!findPanel(panel)) return TK_ERR_BAD_PANEL;
    out = findControl(panel, control);
    return out ? 0 : TK_ERR_BAD_CONTROL;
}

// Every numeric read goes through a double, and convert narrows it to the caller's type. The
// caller's variable is written only on success, so after an error it keeps its old value.
template <typename T, typename Convert>
int getAs(int panel, int control, T* value, Convert convert) {
    if (!value) return TK_ERR_BAD_ARGUMENT;
    Control* c = nullptr;
    if (int err = lookup(panel, control, c)) return err;
    double number = 0.0;
    if (int err = getNumber(*c, number)) return err;
    *value = convert(number);
    return 0;
}

}  // namespace

extern "C" {

// The lambda writes straight into the caller's variable and its result is needed here, so reads
// use onWindow and not the batched onWindowWrite.
int GetCtrlValDouble(int panel, int control, double* value) {
    return onWindow([&]() -> int { return getAs(panel, control, value, [](double v) { return v; }); });
}
// clang-format off
int GetCtrlValInt(int panel, int control, int* value) { return onWindow([&]() -> int { return getAs(panel, control, value, toInt); }); }
int GetCtrlValShort(int panel, int control, short* value) { return onWindow([&]() -> int { return getAs(panel, control, value, toShort); }); }
// clang-format on
int GetCtrlValUShort(int panel, int control, unsigned short* value) {
    return onWindow([&]() -> int { return getAs(panel, control, value, toUShort); });
}

int GetCtrlValText(int panel, int control, char* buffer, int size) {
    return onWindow([&]() -> int {
        if (!buffer || size <= 0) return TK_ERR_BAD_ARGUMENT;
        // Terminated before the lookup, so the caller finds an empty string and not stale bytes
        // when the panel, control or kind is wrong.
        buffer[0] = '\0';
        Control* c = nullptr;
        if (int err = lookup(panel, control, c)) return err;
        std::string text;
        if (int err = getText(*c, text)) return err;
        copyBounded(text, buffer, size);
        return 0;
    });
}

// Writes need no answer: inside a batch of updates they go to the window
// together (onWindowWrite), so each carries its own copy of the value.
int SetCtrlValDouble(int panel, int control, double value) {
    // Integer writes come this way too; a 32-bit int fits a double exactly, so nothing is lost.
    return onWindowWrite([panel, control, value]() -> int {
        Control* c = nullptr;
        if (int err = lookup(panel, control, c)) return err;
        return setNumber(*c, value);
    });
}

// clang-format off
int SetCtrlValInt(int panel, int control, int value) { return SetCtrlValDouble(panel, control, value); }
// clang-format on

int SetCtrlValText(int panel, int control, const char* text) {
    // Tested before the lambda is built, because constructing a std::string from null is
    // undefined. The copy lets the caller reuse its buffer even if the write is still waiting in a
    // batch.
    if (!text) return TK_ERR_BAD_ARGUMENT;
    return onWindowWrite([panel, control, copy = std::string(text)]() -> int {
        Control* c = nullptr;
        if (int err = lookup(panel, control, c)) return err;
        return setText(*c, copy);
    });
}

// clang-format off
int ResetTextBox(int panel, int control, const char* text) { return SetCtrlValText(panel, control, text); }
// clang-format on

int TkBeginUpdates(void) {
    // Opens a batch of writes; TkEndUpdates has to follow to close it.
    beginUpdates();
    return 0;
}

int TkEndUpdates(void) {
    endUpdates();
    return 0;
}

int GetTextBoxLine(int panel, int control, int line, char* buffer) {
    return onWindow([&]() -> int {
        if (!buffer) return TK_ERR_BAD_ARGUMENT;
        buffer[0] = '\0';
        Control* c = nullptr;
        if (int err = lookup(panel, control, c)) return err;
        std::string text;
        if (int err = getText(*c, text)) return err;
        if (line < 0) return TK_ERR_BAD_VALUE;
        size_t start = 0;
        for (int i = 0; i < line; ++i) {
            const size_t end = text.find('\n', start);
            if (end == std::string::npos) return TK_ERR_BAD_VALUE;
            start = end + 1;
        }
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(start, end - start);
        // Text with "\r\n" endings would otherwise leave a carriage return at the end of the row.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        // The call has no size argument, so the limit is fixed: the caller's buffer must have room
        // for 80 bytes.
        copyBounded(row, buffer, 80);
        return 0;
    });
}

}  // extern "C"
