// The order in which the main panel's command buttons change colour: every
// face first, then every label, each pass in the order the buttons are named.
// The toolkit keeps only the final colours, so this program puts a recorder
// in front of the toolkit's integer attribute setter.
#include "app_harness.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

using apptest::AppHarness;

namespace {

struct ColourCall {
    int control, attribute, value;
    bool operator==(const ColourCall&) const = default;
};

void PrintTo(const ColourCall& c, std::ostream* out) {
    *out << "{" << c.control << ", " << c.attribute << ", 0x" << std::hex << c.value << std::dec << "}";
}

bool recording = false;
std::vector<ColourCall> recorded;

// Records button faces and labels set on the main panel while a test asks.
class ColourRecorder {
public:
    ColourRecorder() {
        recorded.clear();
        recording = true;
    }
    ~ColourRecorder() { recording = false; }
    std::vector<ColourCall> calls() const { return recorded; }
};

// Both passes over `buttons`: faces to `face`, then labels to `label`.
std::vector<ColourCall> facesThenLabels(std::initializer_list<int> buttons, int face, int label) {
    std::vector<ColourCall> calls;
    for (int b : buttons) calls.push_back({b, ATTR_CMD_BUTTON_COLOR, face});
    for (int b : buttons) calls.push_back({b, ATTR_LABEL_COLOR, label});
    return calls;
}

}  // namespace

// Stands in front of the toolkit's own function (a shared library) for the
// program's calls; everything is passed on unchanged.
extern "C" int SetCtrlAttributeInt(int panel, int control, int attribute, int value) {
    using Setter = int (*)(int, int, int, int);
    static const Setter kToolkit = reinterpret_cast<Setter>(dlsym(RTLD_NEXT, "SetCtrlAttributeInt"));
    if (recording && panel == mainPanel && (attribute == ATTR_CMD_BUTTON_COLOR || attribute == ATTR_LABEL_COLOR))
        recorded.push_back({control, attribute, value});
    return kToolkit(panel, control, attribute, value);
}

TEST(ButtonColourOrder, StartUpSetsEveryFaceBlueThenEveryLabelWhite) {
    ColourRecorder recorder;
    auto app = AppHarness::demo();
    ASSERT_TRUE(app.running());
    EXPECT_EQ(recorder.calls(), facesThenLabels({5, 9, 13, 10, 6, 14, 7, 11, 15, 8, 16, 12, 20}, VAL_BLUE, VAL_WHITE));
}

TEST(ButtonColourOrder, TriggerButtonsGoIdleFacesFirst) {
    struct Row {
        const char* callback;
        std::vector<ColourCall> calls;
    };
    const Row rows[] = {
        {"InstrReset",
         facesThenLabels({MAIN_ABORT_TRIGGER, MAIN_RAMP_TRIGGER, MAIN_VOLT_CURR_TRIGGER}, VAL_BLUE, VAL_WHITE)},
        {"AbortTrigger",
         facesThenLabels({MAIN_ABORT_TRIGGER, MAIN_VOLT_CURR_TRIGGER, MAIN_RAMP_TRIGGER}, VAL_BLUE, VAL_WHITE)},
        {"TrigVoltCurr", facesThenLabels({MAIN_ABORT_TRIGGER, MAIN_VOLT_CURR_TRIGGER}, VAL_BLUE, VAL_WHITE)},
        {"RampTrig", facesThenLabels({MAIN_ABORT_TRIGGER, MAIN_RAMP_TRIGGER}, VAL_BLUE, VAL_WHITE)},
    };
    auto app = AppHarness::demo();
    ASSERT_TRUE(app.running());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.callback);
        ColourRecorder recorder;
        ASSERT_TRUE(app.press(row.callback));
        EXPECT_EQ(recorder.calls(), row.calls);
    }
}
