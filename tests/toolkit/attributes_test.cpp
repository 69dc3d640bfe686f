// Attributes read back what was set, limits keep numeric values in range,
// and an attribute that means nothing for a control is refused.
#include "fixture.h"

#include <cmath>
#include <limits>

namespace {

class Attributes : public ToolkitTest {};

TEST_F(Attributes, EachAttributeReadsBackWhatWasSet) {
    const struct {
        int control, attribute;
        double value;
    } cases[] = {
        {sample::Button, ATTR_CMD_BUTTON_COLOR, VAL_BLUE},
        {sample::Button, ATTR_LABEL_COLOR, VAL_WHITE},
        {sample::Switch, ATTR_LABEL_COLOR, VAL_BLACK},
        {sample::Real, ATTR_LABEL_COLOR, 0x123456},  // through its buddy label
        {sample::Switch, ATTR_SWITCH_ON_COLOR, VAL_RED},
        {sample::CheckSwitch, ATTR_SWITCH_ON_COLOR, VAL_RED},
        {sample::Switch, ATTR_ON_COLOR, VAL_GREEN},
        {sample::Lamp, ATTR_ON_COLOR, VAL_GREEN},
        {sample::Ring, ATTR_TEXT_BGCOLOR, VAL_RED},
        {sample::Real, ATTR_SHOW_INCDEC_ARROWS, 0},
        {sample::Real, ATTR_MAX_VALUE, 7.25},
        {sample::Real, ATTR_MIN_VALUE, 0.5},
        {sample::Decoration, ATTR_CTRL_TAB_POSITION, 0},
        {sample::Button, ATTR_DIMMED, 1},
        {sample::Timer, ATTR_INTERVAL, 0.1},
        {sample::Timer, ATTR_ENABLED, 0},
        {sample::StoppedTimer, ATTR_ENABLED, 1},
    };
    const int p = loadSample();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " attribute " << c.attribute);
        ASSERT_EQ(SetCtrlAttribute(p, c.control, c.attribute, c.value), 0);
        // Several rows expect 0, so starting at 0 would hide a getter that reports success without
        // writing anything. Starting at -1 makes such a getter fail.
        double read = -1;
        ASSERT_EQ(GetCtrlAttribute(p, c.control, c.attribute, &read), 0);
        EXPECT_DOUBLE_EQ(read, c.value);
        // The same attribute is read again through an int pointer, so the getter has to convert
        // according to the type of the caller's variable.
        int readInt = -1;
        ASSERT_EQ(GetCtrlAttribute(p, c.control, c.attribute, &readInt), 0);
        // The int form is expected to be rounded, halves away from zero: 7.25 reads as 7, 0.5 as 1
        // and 0.1 as 0. Truncation would fail on the 0.5 row.
        EXPECT_EQ(readInt, static_cast<int>(std::lround(c.value)));
    }
}

// No attribute is set here, so the numbers can only come from loading sample.uir. Editing that
// file means updating this test and the notes beside the ids in fixture.h.
TEST_F(Attributes, FileStateReadsBack) {
    const int p = loadSample();
    int running = -1, dimmed = -1;
    double interval = 0, max = 0;
    EXPECT_EQ(GetCtrlAttribute(p, sample::Timer, ATTR_ENABLED, &running), 0);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(GetCtrlAttribute(p, sample::StoppedTimer, ATTR_INTERVAL, &interval), 0);
    EXPECT_DOUBLE_EQ(interval, 2.0);
    EXPECT_EQ(GetCtrlAttribute(p, sample::DimmedButton, ATTR_DIMMED, &dimmed), 0);
    EXPECT_EQ(dimmed, 1);
    EXPECT_EQ(GetCtrlAttribute(p, sample::Real, ATTR_MAX_VALUE, &max), 0);
    EXPECT_DOUBLE_EQ(max, 10.0);
}

TEST_F(Attributes, LimitsClampTheValueAndLaterEntries) {
    const int p = loadSample();  // Real holds 1.5 in 0..10
    // Each step builds on the one before. The range shrinks from 0..10 to 0..1, which moves the
    // stored 1.5 to 1.0; the later minimum of 0.25 lies below that and makes the range 0.25..1.
    ASSERT_EQ(SetCtrlAttribute(p, sample::Real, ATTR_MAX_VALUE, 1.0), 0);
    double v = 0;
    GetCtrlVal(p, sample::Real, &v);
    EXPECT_DOUBLE_EQ(v, 1.0) << "a new maximum below the value pulls it down";

    ASSERT_EQ(SetCtrlAttribute(p, sample::Real, ATTR_MIN_VALUE, 0.25), 0);
    const struct { double set, expected; } cases[] = {{20.0, 1.0}, {-3.0, 0.25}, {0.5, 0.5}};
    for (const auto& c : cases) {
        // An out-of-range value is not an error: the call still returns 0 and the nearest limit is
        // stored, so 20 becomes 1 and -3 becomes 0.25, while 0.5 passes unchanged.
        ASSERT_EQ(SetCtrlVal(p, sample::Real, c.set), 0);
        GetCtrlVal(p, sample::Real, &v);
        EXPECT_DOUBLE_EQ(v, c.expected) << "set " << c.set;
    }
    // An operator's entry takes the same path: the commit is accepted rather than refused, and 99
    // is stored as 1.
    ASSERT_TRUE(tk_test::commit(p, sample::Real, 99.0));
    GetCtrlVal(p, sample::Real, &v);
    EXPECT_DOUBLE_EQ(v, 1.0);
}

TEST_F(Attributes, ValuesAndLimitsAreKeptExactlyNotAsDisplayed) {
    // The entry shows three decimals; the program must get back what it set.
    const int p = loadSample();
    // In binary floating point this product is slightly more than 110, so a limit rounded to the
    // three displayed decimals would come back as a different double.
    const double limit = 1.1 * 100.0;
    ASSERT_EQ(SetCtrlAttribute(p, sample::Real, ATTR_MAX_VALUE, limit), 0);
    // The maximum has to be raised first: under the file's limit of 10 this value would be clamped
    // and its digits lost.
    ASSERT_EQ(SetCtrlVal(p, sample::Real, 12.3456789), 0);
    double max = 0, v = 0;
    GetCtrlAttribute(p, sample::Real, ATTR_MAX_VALUE, &max);
    GetCtrlVal(p, sample::Real, &v);
    // EXPECT_EQ compares exactly. EXPECT_DOUBLE_EQ tolerates a few units in the last place and
    // could accept a limit that had been rounded to 110.
    EXPECT_EQ(max, limit);
    EXPECT_EQ(v, 12.3456789);
}

TEST_F(Attributes, DimmedControlsRefuseCommitsUntilUndimmed) {
    const int p = loadSample();
    ASSERT_EQ(SetCtrlAttribute(p, sample::Real, ATTR_DIMMED, 1), 0);
    EXPECT_FALSE(tk_test::commit(p, sample::Real, 3.0));
    ASSERT_EQ(SetCtrlAttribute(p, sample::DimmedButton, ATTR_DIMMED, 0), 0);
    EXPECT_TRUE(tk_test::commit(p, sample::DimmedButton));
    // The list holds only the button's event, which also shows that the refused commit on Real
    // never reached a callback.
    EXPECT_EQ(events(), (std::vector<Event>{{p, sample::DimmedButton, EVENT_COMMIT}}));
    double v = 0;
    GetCtrlVal(p, sample::Real, &v);
    EXPECT_DOUBLE_EQ(v, 1.5);
}

TEST_F(Attributes, MeaninglessRequestsFailWithoutEffect) {
    const int p = loadSample();
    // NaN compares false with every number, so range checks written with < or > do not catch it;
    // it needs a test of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The colour rows sit just outside the accepted range on both sides: 0x1000000 is one more
    // than the largest 24-bit value, and -1 is one less than zero.
    const struct {
        int panel, control, attribute;
        double value;
        int expected;
    } cases[] = {
        {p, sample::Real, ATTR_CMD_BUTTON_COLOR, VAL_BLUE, TK_ERR_WRONG_KIND},
        {p, sample::Text, ATTR_MAX_VALUE, 5, TK_ERR_WRONG_KIND},
        {p, sample::Button, ATTR_INTERVAL, 1, TK_ERR_WRONG_KIND},
        {p, sample::Lamp, ATTR_SWITCH_ON_COLOR, VAL_RED, TK_ERR_WRONG_KIND},
        {p, sample::Timer, ATTR_DIMMED, 1, TK_ERR_WRONG_KIND},
        {p, sample::Button, 4242, 1, TK_ERR_BAD_ATTRIBUTE},
        {p, 99, ATTR_DIMMED, 1, TK_ERR_BAD_CONTROL},
        {p + 100, sample::Button, ATTR_DIMMED, 1, TK_ERR_BAD_PANEL},
        {p, sample::Button, ATTR_CMD_BUTTON_COLOR, 0x1000000, TK_ERR_BAD_VALUE},
        {p, sample::Button, ATTR_CMD_BUTTON_COLOR, -1, TK_ERR_BAD_VALUE},
        {p, sample::Timer, ATTR_INTERVAL, 0.0, TK_ERR_BAD_VALUE},
        {p, sample::Timer, ATTR_INTERVAL, -1.0, TK_ERR_BAD_VALUE},
        {p, sample::Real, ATTR_MAX_VALUE, nan, TK_ERR_BAD_VALUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " attribute " << c.attribute);
        EXPECT_EQ(SetCtrlAttribute(c.panel, c.control, c.attribute, c.value), c.expected);
        double read = 0;
        // Reading must fail for the same rows, except those with a bad value: there the control
        // does have the attribute, and only the number offered was wrong. Both sides are bools, so
        // each row checks one direction or the other.
        EXPECT_EQ(GetCtrlAttribute(c.panel, c.control, c.attribute, &read) < 0, c.expected != TK_ERR_BAD_VALUE);
    }
    // The return codes alone would not show a value that was stored and then reported as refused,
    // so the file's own 0.5 s and 10 are checked at the end.
    double interval = 0, max = 0;
    GetCtrlAttribute(p, sample::Timer, ATTR_INTERVAL, &interval);
    GetCtrlAttribute(p, sample::Real, ATTR_MAX_VALUE, &max);
    EXPECT_DOUBLE_EQ(interval, 0.5);
    EXPECT_DOUBLE_EQ(max, 10.0);
}

}  // namespace
