// The supply model: the value grammar, the status classes, the table, ranges
// resolved from qrv-sim, the checked setting and readings by name, and the
// open-failure hook.
#include <clocale>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"

using testing::ElementsAre;

namespace {

// Exercises the driver's model layer, where settings and readings are reached by name: a text
// value is parsed, checked against a range and sent as a line, and the supply's error queue is
// then read for a refusal. The first tests need no supply and call the parsers, status classes,
// quantity table and range functions directly. The ModelOnSim tests run on a LAN session and judge
// the model largely by the lines the simulator logged. The trace callback and the open-failure
// handler are not tied to a session, so the tests that install them also remove them.
struct RealCase {
    const char* text;
    bool accepted;
    double value;
};

TEST(ValueGrammar, RealsAreWholeFiniteDecimalNumbers) {
    // The whole text must be the number, so a leading or trailing space, a unit or a stray CR
    // refuses it. Overflow (1e400) and underflow (1e-400) are refused instead of becoming infinity
    // or zero. The long last row is refused for its length, a limit KORVEL_ParseLeadingReal does
    // not have.
    const RealCase cases[] = {
        {"12.5", true, 12.5},
        {"-0", true, 0.0},
        {"+5", true, 5.0},
        {".5", true, 0.5},
        {"5.", true, 5.0},
        {"1e3", true, 1000},
        {"-2.5E-1", true, -0.25},
        {"+-5", false, 0},
        {"++5", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"1e400", false, 0},
        {"1e-400", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"-inf", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"0x10", false, 0},
        {"12,5", false, 0},
        {"5V", false, 0},
        {"", false, 0},
        {"1e", false, 0},
        {"5\r", false, 0},
        {"0.000000000000000000000000000000001", false, 0},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.text);
        // -99 is in no row, so an output left untouched can be told from one set to 0.
        ViReal64 value = -99;
        const ViStatus status = KORVEL_ParseReal(c.text, &value);
        EXPECT_EQ(status, c.accepted ? VI_SUCCESS : VI_ERROR_INV_PARAMETER);
        EXPECT_EQ(value, c.accepted ? c.value : -99);  // a refusal leaves it alone
    }
    ViReal64 value = 0;
    EXPECT_EQ(KORVEL_ParseReal(nullptr, &value), VI_ERROR_INV_PARAMETER);
}

// The prompts' rule: a number first, anything after it; no number is a
// refusal the caller turns into its own default.
TEST(ValueGrammar, ALeadingNumberIsReadAndTheRestLeft) {
    // consumed counts from the start of the text, leading white space included: "\t-3e1x" gives 5
    // for the tab, the sign, 3, e and 1. The tiny 1e-310 is still a double and is accepted, while
    // 1e-400 is not.
    const struct {
        const char* text;
        bool accepted;
        double value;
        ViInt32 consumed;
    } cases[] = {
        {"12.5", true, 12.5, 4},     {"+5", true, 5.0, 2},        {"-5", true, -5.0, 2},
        {" 5V", true, 5.0, 2},       {"  7.25 V", true, 7.25, 6}, {" \t\n\r\f\v5", true, 5.0, 7},
        {"\t-3e1x", true, -30.0, 5}, {".5", true, 0.5, 2},        {"5.", true, 5.0, 2},
        {"1,5", true, 1.0, 1},       {"1e", true, 1.0, 1},  // an 'e' without digits is the rest
        {"1e+", true, 1.0, 1},       {"1e5x", true, 1e5, 3},      {"0x10", true, 0.0, 1},
        {"1e-310", true, 1e-310, 6}, {"+-5", false, 0, 0},        {"++5", false, 0, 0},
        {"+ 5", false, 0, 0},        {"-", false, 0, 0},          {".", false, 0, 0},
        {"abc", false, 0, 0},        {"", false, 0, 0},           {"   ", false, 0, 0},
        {"V5", false, 0, 0},         {"1e400", false, 0, 0},      {"1e-400", false, 0, 0},
        {"nan", false, 0, 0},        {"inf", false, 0, 0},        {"-inf", false, 0, 0},
    };
    // A locale with a decimal comma, where one is installed, must not change
    // what a point means.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ViReal64 value = -99;
        ViInt32 consumed = -1;
        EXPECT_EQ(KORVEL_ParseLeadingReal(c.text, &value, &consumed), c.accepted ? VI_SUCCESS : VI_ERROR_INV_PARAMETER);
        EXPECT_EQ(value, c.accepted ? c.value : -99);  // a refusal leaves both alone
        EXPECT_EQ(consumed, c.accepted ? c.consumed : -1);
    }
    // The locale belongs to the whole process, so it is put back before later tests format or
    // parse numbers.
    std::setlocale(LC_NUMERIC, "C");
    ViReal64 value = 0;
    EXPECT_EQ(KORVEL_ParseLeadingReal("5", &value, nullptr), VI_SUCCESS);
    EXPECT_EQ(KORVEL_ParseLeadingReal(nullptr, &value, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(KORVEL_ParseLeadingReal("5", nullptr, nullptr), VI_ERROR_INV_PARAMETER);
    // Not held to the length of a value text.
    const std::string longText = std::string(100, ' ') + "1." + std::string(100, '0') + "1 V";
    // The text is 100 spaces, "1.", 100 zeros and "1 V". The last digit lies far below a double's
    // precision, so the value is exactly 1.0.
    ASSERT_EQ(KORVEL_ParseLeadingReal(longText.c_str(), &value, nullptr), VI_SUCCESS);
    EXPECT_EQ(value, 1.0);
}

TEST(ValueGrammar, IntegersSwitchesWordsAndTexts) {
    // Both limits are inclusive, as 32767 shows. "5.0" and "1e3" are refused although their values
    // are whole, because only digits with an optional sign count as an integer.
    struct IntegerCase {
        const char* text;
        ViInt32 min, max;
        bool accepted;
    } integers[] = {
        {"5", 1, 32767, true},
        {"+5", 1, 32767, true},
        {"-4", -10, 10, true},
        {"32767", 1, 32767, true},
        {"40000", 1, 32767, false},
        {"0", 1, 32767, false},
        {"5.0", 1, 32767, false},
        {"1e3", 1, 32767, false},
        {"+-4", -10, 10, false},
        {" 5", 1, 32767, false},
        {"99999999999999999999", 1, 32767, false},
    };
    for (const IntegerCase& c : integers) {
        SCOPED_TRACE(c.text);
        ViInt32 value = -99;
        EXPECT_EQ(KORVEL_ParseInteger(c.text, c.min, c.max, &value) == VI_SUCCESS, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(value, std::atoi(c.text));
        }
    }

    for (const char* on : {"on", "ON", "1", "true", "Yes"}) {
        ViBoolean value = VI_FALSE;
        EXPECT_EQ(KORVEL_ParseSwitch(on, &value), VI_SUCCESS) << on;
        EXPECT_EQ(value, VI_TRUE) << on;
    }
    for (const char* off : {"off", "0", "FALSE", "no"}) {
        ViBoolean value = VI_TRUE;
        EXPECT_EQ(KORVEL_ParseSwitch(off, &value), VI_SUCCESS) << off;
        EXPECT_EQ(value, VI_FALSE) << off;
    }
    for (const char* neither : {"onn", " on", "off ", "", "2", "enable"}) {
        // 7 is neither VI_TRUE nor VI_FALSE, so the check below shows that a refusal does not
        // write the output.
        ViBoolean value = 7;
        EXPECT_EQ(KORVEL_ParseSwitch(neither, &value), VI_ERROR_INV_PARAMETER) << neither;
        EXPECT_EQ(value, 7);
    }

    // fields points at the first field of the quantity, which for these two is the one that takes
    // a word.
    const KORVEL_Field* protection = KORVEL_FindQuantity("protection")->fields;
    const KORVEL_Field* trigger = KORVEL_FindQuantity("trigger")->fields;
    struct WordCase {
        const KORVEL_Field* field;
        const char* text;
        ViInt32 index;  // -1: refused
    } words[] = {
        {protection, "normal", 0},
        {protection, "VOLT", 1},
        {protection, "curr", 2},
        {protection, "odd", -1},
        {protection, "", -1},
        {protection, "volt ", -1},
        // The bridge's spellings of the trigger kinds are aliases.
        {trigger, "volt", 0},
        {trigger, "voltage", 0},
        {trigger, "current", 1},
        {trigger, "ramp", 3},
        {trigger, "later", -1},
    };
    for (const WordCase& c : words) {
        SCOPED_TRACE(c.text);
        // Starts at the value the refused rows expect, so those rows also prove that the index is
        // left alone.
        ViInt32 index = -1;
        EXPECT_EQ(KORVEL_ParseWord(c.field, c.text, &index) == VI_SUCCESS, c.index >= 0);
        EXPECT_EQ(index, c.index);
    }

    EXPECT_EQ(KORVEL_CheckText("Bench 3"), VI_SUCCESS);
    // A semicolon would begin a second command within the line, as *RST does in the first text,
    // and a CR or LF could end the line early.
    for (const char* unsafe : {"a;*RST", "a\nb", "a\rb", "\x7f"})
        EXPECT_EQ(KORVEL_CheckText(unsafe), VI_ERROR_INV_PARAMETER);
}

TEST(StatusClasses, EachStatusHasOneMeaning) {
    // A positive warning counts as success. An invalid session handle and a resource that is not
    // found fall in the same class as a dropped connection, while a locked resource does not.
    const struct {
        ViStatus status;
        ViInt32 expected;
    } cases[] = {
        {VI_SUCCESS, KORVEL_CLASS_SUCCESS},
        {VI_WARN_NSUP_ID_QUERY, KORVEL_CLASS_SUCCESS},
        {VI_ERROR_PARAMETER1, KORVEL_CLASS_ARGUMENT},
        {VI_ERROR_PARAMETER8, KORVEL_CLASS_ARGUMENT},
        {VI_ERROR_INV_PARAMETER, KORVEL_CLASS_ARGUMENT},
        {VI_ERROR_INV_RSRC_NAME, KORVEL_CLASS_ARGUMENT},
        {KORVEL_ERROR_INSTRUMENT, KORVEL_CLASS_INSTRUMENT},
        {VI_ERROR_TMO, KORVEL_CLASS_TIMEOUT},
        {VI_ERROR_CONN_LOST, KORVEL_CLASS_LINK_LOST},
        {VI_ERROR_IO, KORVEL_CLASS_LINK_LOST},
        {VI_ERROR_INV_OBJECT, KORVEL_CLASS_LINK_LOST},
        {VI_ERROR_RSRC_NFOUND, KORVEL_CLASS_LINK_LOST},
        {VI_ERROR_ABORT, KORVEL_CLASS_ABORTED},
        {VI_ERROR_INV_RESPONSE, KORVEL_CLASS_OTHER},
        {VI_ERROR_RSRC_LOCKED, KORVEL_CLASS_OTHER},
        {VI_ERROR_NSUP_OPER, KORVEL_CLASS_OTHER},
    };
    for (const auto& c : cases) EXPECT_EQ(KORVEL_StatusClass(c.status), c.expected) << std::hex << c.status;
    EXPECT_STREQ(KORVEL_StatusClassName(KORVEL_CLASS_LINK_LOST), "link-lost");
    // A number that is no class gets a usable name, not a null pointer.
    EXPECT_STREQ(KORVEL_StatusClassName(99), "other");
    char text[256];
    // The message is available without a session, as VI_NULL shows.
    EXPECT_EQ(KORVEL_errorMessage(VI_NULL, KORVEL_ERROR_INSTRUMENT, text), VI_SUCCESS);
    EXPECT_STREQ(text, "ERROR: The instrument reported an error");
}

TEST(QuantityTable, NamesAreUniqueAndRowsComplete) {
    std::set<std::string> names;
    for (ViInt32 i = 0; i < KORVEL_QuantityCount(); ++i) {
        const KORVEL_Quantity* q = KORVEL_QuantityAt(i);
        ASSERT_NE(q, nullptr);
        SCOPED_TRACE(q->name);
        // insert reports false in second when the name was already there, which is how a duplicate
        // row is caught.
        EXPECT_TRUE(names.insert(q->name).second);
        EXPECT_EQ(KORVEL_FindQuantity(q->name), q);
        // A row must be settable, readable or both; with neither flag it could not be used by name
        // at all.
        EXPECT_NE(q->flags & (KORVEL_QUANTITY_SETTABLE | KORVEL_QUANTITY_READABLE), 0);
        EXPECT_GE(q->fieldCount, 0);
        EXPECT_LE(q->fieldCount, 3);
        for (ViInt32 f = 0; f < q->fieldCount; ++f) {
            const KORVEL_Field& field = q->fields[f];
            EXPECT_LE(field.min, field.max) << field.key;
            if (field.kind == KORVEL_KIND_WORD) {
                EXPECT_STRNE(field.words, "") << field.key;
            }
            if ((q->flags & KORVEL_QUANTITY_SETTABLE) != 0) {
                // A refused value is reported through the status for its position, and that status
                // must class as an argument error for every field of a settable row.
                EXPECT_EQ(KORVEL_StatusClass(KORVEL_ValueStatus(q, f)), KORVEL_CLASS_ARGUMENT);
            }
        }
    }
    EXPECT_EQ(KORVEL_QuantityAt(-1), nullptr);
    EXPECT_EQ(KORVEL_QuantityAt(KORVEL_QuantityCount()), nullptr);
    EXPECT_EQ(KORVEL_FindQuantity("nosuch"), nullptr);
    EXPECT_EQ(KORVEL_FindQuantity(nullptr), nullptr);
    // The tool's and the bridge's names for the soft limits.
    for (const char* name : {"limits", "volt-limit", "curr-limit"}) EXPECT_NE(KORVEL_FindQuantity(name), nullptr);
}

TEST(Ranges, FixedAndFromFiguresAProgramHolds) {
    ViReal64 min = 0, max = 0;
    ASSERT_EQ(KORVEL_FieldRange(KORVEL_FindQuantity("volt-avg")->fields, nullptr, &min, &max), VI_SUCCESS);
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 32767);

    // In order: rated voltage 60, rated current 5, voltage soft limit 20, and a current soft limit
    // that is unknown. The smaller known figure bounds a setting, so volt gets 20 and curr falls
    // back to 5. The limits themselves are bounded by the ratings alone, and ovp by 60 * 11 / 10 =
    // 66.
    const KORVEL_SupplyFigures figures{60, 5, 20, NAN};
    const struct {
        const char* name;
        double max;  // with the figures; without them, infinity
    } cases[] = {{"volt", 20}, {"curr", 5}, {"ovp", 66}, {"volt-limit", 60}, {"curr-limit", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KORVEL_Field* field = KORVEL_FindQuantity(c.name)->fields;
        ASSERT_EQ(KORVEL_FieldRange(field, &figures, &min, &max), VI_SUCCESS);
        EXPECT_EQ(min, 0);
        EXPECT_DOUBLE_EQ(max, c.max);
        ASSERT_EQ(KORVEL_FieldRange(field, nullptr, &min, &max), VI_SUCCESS);
        EXPECT_TRUE(std::isinf(max));
    }
    EXPECT_EQ(KORVEL_CheckValue(20, 0, 20), VI_SUCCESS);
    EXPECT_EQ(KORVEL_CheckValue(20.001, 0, 20), VI_ERROR_INV_PARAMETER);
    // NaN compares false with both bounds, so a check that only looked for values below or above
    // them would let it through.
    EXPECT_EQ(KORVEL_CheckValue(NAN, 0, 20), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(KORVEL_FieldRange(nullptr, nullptr, &min, &max), VI_ERROR_PARAMETER1);
}

// The over-voltage bound is 11/10 of the rating in decimal, rounded once:
// the double the bound's decimal text reads as, not 1.1 times the rating.
TEST(Ranges, TheOvpHeadroomIsExactForDecimalRatings) {
    const KORVEL_Field* ovp = KORVEL_FindQuantity("ovp")->fields;
    // Leaves both soft limits unknown so that only the voltage rating can shape the result.
    const auto bound = [ovp](double rated) {
        const KORVEL_SupplyFigures figures{rated, 1, NAN, NAN};
        ViReal64 min = -1, max = -1;
        EXPECT_EQ(KORVEL_FieldRange(ovp, &figures, &min, &max), VI_SUCCESS);
        return max;
    };
    // Expected values go through the driver's own parser, which yields the double that a decimal
    // text reads as.
    const auto real = [](const std::string& text) {
        ViReal64 value = NAN;
        EXPECT_EQ(KORVEL_ParseReal(text.c_str(), &value), VI_SUCCESS) << text;
        return value;
    };
    const struct {
        const char* rating;
        const char* bound;
    } cases[] = {
        {"100", "110"},  {"60", "66"},        {"150", "165"},     {"6.5", "7.15"},
        {"0.1", "0.11"}, {"20.05", "22.055"}, {"1e-3", "0.0011"}, {"-5", "-5.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(bound(real(c.rating)), real(c.bound)) << c.rating;
    EXPECT_EQ(bound(100), 110.0);
    EXPECT_NE(100 * KORVEL_OVP_HEADROOM, 110.0);  // why the product is not the bound
    // Every rating to the hundredth up to 1000 V.
    int wrong = 0;
    // Whole numbers with an exponent keep the expected text exact: 2005 gives the rating 2005e-2
    // and the bound 22055e-3, that is 20.05 and 22.055. Failures are counted so that a fault
    // prints one line, not thousands.
    for (int hundredths = 1; hundredths <= 100000; ++hundredths) {
        const double rated = real(std::to_string(hundredths) + "e-2");
        if (bound(rated) != real(std::to_string(hundredths * 11) + "e-3")) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(std::isinf(bound(NAN)));  // an unknown rating bounds nothing
}

TEST(Ranges, CheckSettingSaysWhichValueAndWhy) {
    const KORVEL_Quantity* limits = KORVEL_FindQuantity("limits");
    const KORVEL_SupplyFigures figures{100, 150, 100, 150};
    // 20 lies within the first limit's 0 to 100, and 151 is just above the second's 150. Index 1
    // is therefore refused, and the status is PARAMETER3 because the session counts as the first
    // parameter.
    const ViConstString tooHigh[] = {"20", "151"};
    ViInt32 refused = 0;
    char reason[128] = "";
    EXPECT_EQ(KORVEL_CheckSetting(limits, 2, tooHigh, &figures, &refused, reason, sizeof reason), VI_ERROR_PARAMETER3);
    EXPECT_EQ(refused, 1);
    EXPECT_STREQ(reason, "is outside the range 0 to 150");
    // Without figures only the grammar and fixed ranges judge.
    EXPECT_EQ(KORVEL_CheckSetting(limits, 2, tooHigh, nullptr, &refused, reason, sizeof reason), VI_SUCCESS);
    EXPECT_EQ(KORVEL_CheckSetting(limits, 1, tooHigh, nullptr, &refused, reason, sizeof reason),
              VI_ERROR_INV_PARAMETER);
    // With the wrong number of values there is no single one to blame, so the index is -1.
    EXPECT_EQ(refused, -1);
    EXPECT_STREQ(reason, "takes 2 values");
    const ViConstString text[] = {"a;*RST"};
    EXPECT_EQ(KORVEL_CheckSetting(KORVEL_FindQuantity("desc"), 1, text, nullptr, nullptr, nullptr, 0),
              VI_ERROR_PARAMETER3);  // after the header suffix, as the driver function refuses it
    // A quantity that can only be read is refused as a setting even with no values. The null
    // outputs show that the index and the reason are optional.
    EXPECT_EQ(KORVEL_CheckSetting(KORVEL_FindQuantity("meas-volt"), 0, nullptr, nullptr, nullptr, nullptr, 0),
              VI_ERROR_INV_PARAMETER);
}

// GoogleTest builds a new fixture object for each test, so each starts with its own simulator and
// session and sees no settings from the others.
class ModelOnSim : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(s_.openStatus(), 0);
        s_.sim().clearLog();
    }
    // Resets the count to -1 first, so a call that never writes it is noticed. At most four queue
    // entries are taken, the size of entries_.
    ViStatus set(const char* name, std::vector<ViConstString> values, ViInt32 flags = 0) {
        entryCount_ = -1;
        return KORVEL_SetQuantity(s_.vi(), name, static_cast<ViInt32>(values.size()), values.data(), flags, entries_, 4,
                                  &entryCount_);
    }
    // Uses EXPECT because an ASSERT cannot return from a function that yields a string; after a
    // failure the caller compares whatever text is there.
    std::string get(const char* name) {
        char text[512] = "";
        EXPECT_GE(KORVEL_GetQuantity(s_.vi(), name, text, sizeof text, nullptr, 0, nullptr), 0) << name;
        return text;
    }

    SimSession s_{Link::Lan};
    KORVEL_ErrorEntry entries_[4] = {};
    ViInt32 entryCount_ = -1;
};

TEST_F(ModelOnSim, RangesResolveFromTheSupplysFigures) {
    ASSERT_EQ(set("limits", {"20", "5"}), VI_SUCCESS);
    KORVEL_SupplyFigures figures{};
    ASSERT_GE(KORVEL_ReadSupplyFigures(s_.vi(), &figures), 0);
    EXPECT_EQ(figures.ratedVolt, 100);
    EXPECT_EQ(figures.ratedCurr, 150);
    // With the soft limits at 20 and 5, volt and curr follow them, while limits and power-on still
    // reach the rating of 100. The ovp bound is 100 * 11 / 10.
    const struct {
        const char* name;
        double max;
    } cases[] = {{"volt", 20}, {"curr", 5}, {"ovp", 110}, {"limits", 100}, {"power-on", 100}};
    for (const auto& c : cases) {
        ViReal64 min = -1, max = -1;
        ASSERT_GE(KORVEL_QuantityRange(s_.vi(), KORVEL_FindQuantity(c.name), 0, &min, &max), 0);
        EXPECT_EQ(min, 0) << c.name;
        EXPECT_EQ(max, c.max) << c.name;
    }
}

TEST_F(ModelOnSim, ACheckedSettingSendsItsLineThenReadsTheQueue) {
    EXPECT_EQ(set("volt", {"12.5"}), VI_SUCCESS);
    EXPECT_EQ(entryCount_, 0);
    // The word is the second of its list, index 1, but goes out as TYPE 2: the number on the wire
    // is not the index.
    EXPECT_EQ(set("trigger", {"current"}), VI_SUCCESS);
    EXPECT_EQ(set("abort", {}), VI_SUCCESS);
    EXPECT_THAT(s_.sim().log(), ElementsAre("SOURCE:VOLTAGE 12.500000\r", "SYSTEM:ERROR?\r", "TRIGGER:TYPE 2\r",
                                            "SYSTEM:ERROR?\r", "TRIGGER:ABORT\r", "SYSTEM:ERROR?\r"));
}

TEST_F(ModelOnSim, TheSupplysRefusalComesBackAsItsQueueEntries) {
    // 200 is above the rating of 100, but no range check was asked for, so the line is sent and
    // the refusal comes from the supply.
    EXPECT_EQ(set("volt", {"200"}), KORVEL_ERROR_INSTRUMENT);
    ASSERT_EQ(entryCount_, 1);
    EXPECT_EQ(entries_[0].code, -222);
    EXPECT_STREQ(entries_[0].text, "Data out of range");
    EXPECT_EQ(get("errors"), "0, No error");  // read out, not left behind
}

TEST_F(ModelOnSim, RefusedValuesSendNothing) {
    // The status names the position of the refused value: the only value of volt is parameter 2
    // and the second value of limits is parameter 3. For desc it is 3 because the driver function
    // has a header suffix before the text.
    EXPECT_EQ(set("volt", {"+-5"}), VI_ERROR_PARAMETER2);
    EXPECT_EQ(set("limits", {"20", "nan"}), VI_ERROR_PARAMETER3);
    EXPECT_EQ(set("volt-avg", {"40000"}), VI_ERROR_PARAMETER2);
    EXPECT_EQ(set("desc", {"a;*RST"}), VI_ERROR_PARAMETER3);
    EXPECT_EQ(set("volt", {}), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(set("meas-volt", {"1"}), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(set("nosuch", {"1"}), VI_ERROR_INV_PARAMETER);
    // A refused call still sets the count, here to 0, so the caller never reads stale entries.
    EXPECT_EQ(entryCount_, 0);
    EXPECT_THAT(s_.sim().log(), ElementsAre());
}

TEST_F(ModelOnSim, TheSupplysRangeIsCheckedBeforeSendingWhenAsked) {
    ASSERT_EQ(set("limits", {"20", "5"}), VI_SUCCESS);
    s_.sim().clearLog();
    // The figures are read from the supply first, then 25 is refused against the soft limit of 20,
    // so four queries go out and no setting line.
    EXPECT_EQ(set("volt", {"25"}, KORVEL_SET_SUPPLY_RANGE), VI_ERROR_PARAMETER2);
    // The four figures are read again, not remembered from the call before. KORVEL_SET_NO_QUEUE
    // leaves out the error query that would otherwise follow.
    EXPECT_EQ(set("volt", {"15"}, KORVEL_SET_SUPPLY_RANGE | KORVEL_SET_NO_QUEUE), VI_SUCCESS);
    EXPECT_THAT(s_.sim().log(),
                ElementsAre("CALIBRATE:MODEL:VOLTAGE?\r", "CALIBRATE:MODEL:CURRENT?\r", "SOURCE:VOLTAGE:LIMIT?\r",
                            "SOURCE:CURRENT:LIMIT?\r", "CALIBRATE:MODEL:VOLTAGE?\r", "CALIBRATE:MODEL:CURRENT?\r",
                            "SOURCE:VOLTAGE:LIMIT?\r", "SOURCE:CURRENT:LIMIT?\r", "SOURCE:VOLTAGE 15.000000\r"));
}

TEST_F(ModelOnSim, OneSoftLimitKeepsTheOther) {
    ASSERT_EQ(set("limits", {"20", "5"}), VI_SUCCESS);
    // Only one limit is named, so the other must keep its 5; sending a default for it would show
    // in the reading below.
    ASSERT_EQ(set("volt-limit", {"30"}), VI_SUCCESS);
    EXPECT_EQ(get("limits"), "30 5");
    ASSERT_EQ(set("curr-limit", {"7.5"}), VI_SUCCESS);
    EXPECT_EQ(get("limits"), "30 7.5");
    EXPECT_EQ(get("volt-limit"), "30");
}

TEST_F(ModelOnSim, ReadingsByName) {
    ASSERT_EQ(set("output", {"on"}), VI_SUCCESS);
    ASSERT_EQ(set("protection", {"volt"}), VI_SUCCESS);
    EXPECT_EQ(get("output"), "on");
    EXPECT_EQ(get("protection"), "volt");
    EXPECT_EQ(get("ratings"), "100 150");
    ViReal64 values[4] = {};
    ViInt32 count = 0;
    // The text is optional: a null buffer of size 0 with a value array returns the numbers alone.
    ASSERT_GE(KORVEL_GetQuantity(s_.vi(), "ratings", nullptr, 0, values, 4, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[1], 150);
    // Room for three characters and the terminator, so "100 150" is cut to "100" while the call
    // still succeeds.
    char small[4];
    ASSERT_GE(KORVEL_GetQuantity(s_.vi(), "ratings", small, sizeof small, nullptr, 0, nullptr), 0);
    EXPECT_STREQ(small, "100");  // cut, never overrun
    // The trigger voltage can be set but not read by name, which counts as a bad argument.
    EXPECT_EQ(KORVEL_GetQuantity(s_.vi(), "trig-volt", small, sizeof small, nullptr, 0, nullptr),
              VI_ERROR_INV_PARAMETER);
}

// A program reads the queue through the model: no further than it can hold,
// so nothing is dropped, and never without end.
TEST_F(ModelOnSim, TheErrorQueueIsReadNoFurtherThanTheCallerHolds) {
    // Raw lines do not read the queue afterwards, so the three refusals pile up in it.
    for (const char* refused : {"SOURCE:VOLTAGE 200", "NOSUCH:HEADER", "SOURCE:CURRENT 999"})
        ASSERT_GE(KORVEL_SendLine(s_.vi(), refused), 0);
    s_.sim().clearLog();
    KORVEL_ErrorEntry entries[4] = {};
    ViInt32 count = -1;
    ASSERT_EQ(KORVEL_ReadErrorQueue(s_.vi(), entries, 2, &count), VI_SUCCESS);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries[0].code, -222);
    EXPECT_STREQ(entries[0].text, "Data out of range");
    EXPECT_EQ(entries[1].code, -113);
    EXPECT_STREQ(entries[1].text, "Undefined header");
    EXPECT_EQ(s_.sim().log().size(), 2u);  // the third entry is still queued
    ASSERT_EQ(KORVEL_ReadErrorQueue(s_.vi(), entries, 4, &count), VI_SUCCESS);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].code, -222);
    ASSERT_EQ(KORVEL_ReadErrorQueue(s_.vi(), entries, 4, &count), VI_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(s_.sim().log().size(), 5u);  // 2, then the third and "no error", then "no error"

    // A peer that never reports "no error".
    s_.sim().cannedReply("SYSTEM:ERROR?", "-100,\"Command error\"");
    s_.sim().clearLog();
    // More room than KORVEL_MAX_QUEUE_ENTRIES, so it is the cap and not the caller's capacity that
    // ends the reading.
    std::vector<KORVEL_ErrorEntry> many(200);
    ASSERT_EQ(KORVEL_ReadErrorQueue(s_.vi(), many.data(), 200, &count), VI_SUCCESS);
    EXPECT_EQ(count, KORVEL_MAX_QUEUE_ENTRIES);
    EXPECT_EQ(s_.sim().log().size(), static_cast<std::size_t>(KORVEL_MAX_QUEUE_ENTRIES));

    s_.sim().clearLog();
    // A null array is accepted only with a capacity of 0. Whenever there is a count to write, it
    // is set to 0, even when another argument is refused.
    const struct {
        KORVEL_ErrorEntry* entries;
        ViInt32 capacity;
        ViInt32* count;
        ViStatus status;
    } arguments[] = {
        {entries, 4, nullptr, VI_ERROR_PARAMETER4},
        {entries, -1, &count, VI_ERROR_PARAMETER3},
        {nullptr, 1, &count, VI_ERROR_PARAMETER2},
        {nullptr, 0, &count, VI_SUCCESS},
    };
    for (const auto& a : arguments) {
        count = -1;
        EXPECT_EQ(KORVEL_ReadErrorQueue(s_.vi(), a.entries, a.capacity, a.count), a.status);
        if (a.count != nullptr) {
            EXPECT_EQ(count, 0);
        }
    }
    EXPECT_TRUE(s_.sim().log().empty());  // nothing read
    EXPECT_EQ(KORVEL_StatusClass(KORVEL_ReadErrorQueue(VI_NULL, entries, 4, &count)), KORVEL_CLASS_LINK_LOST);
}

// Another session on the same supply clears the error queue from its own
// thread as soon as the setting's line has gone out: were the lock let go
// between the setting and the queue read, its "*CLS" could come between them
// and the supply's refusal would be lost.
struct QueueClearer {
    ViSession mine = VI_NULL;
    ViSession other = VI_NULL;
    std::thread clearing;
    // The clear runs on its own thread because it has to wait for the lock while the call that led
    // here goes on to read the queue.
    static void onRecord(const KORVEL_TraceRecord* record, void* self) {
        auto* clearer = static_cast<QueueClearer*>(self);
        if (record->session != clearer->mine || record->direction != KORVEL_TRACE_SENT) return;
        // The queue read also sends lines on this session. Without this check, each would assign
        // over a thread that is still joinable, which ends the process.
        if (clearer->clearing.joinable()) return;
        clearer->clearing = std::thread([clearer] { KORVEL_clear(clearer->other); });
    }
};

TEST_F(ModelOnSim, TheLockIsHeldAcrossTheSettingAndTheQueueRead) {
    QueueClearer clearer;
    clearer.mine = s_.vi();
    ASSERT_EQ(KORVEL_init(s_.resource().c_str(), VI_FALSE, VI_FALSE, &clearer.other), VI_SUCCESS);
    s_.sim().clearLog();
    ASSERT_EQ(KORVEL_SetTraceCallback(&QueueClearer::onRecord, &clearer), VI_SUCCESS);
    EXPECT_EQ(set("volt", {"200"}), KORVEL_ERROR_INSTRUMENT);
    // Removed before any check can leave the test, because the callback points at a local object.
    KORVEL_SetTraceCallback(nullptr, nullptr);
    // Shows that the callback really fired; joining a thread that was never started would throw.
    ASSERT_TRUE(clearer.clearing.joinable());
    clearer.clearing.join();
    ASSERT_EQ(entryCount_, 1);
    EXPECT_EQ(entries_[0].code, -222);
    // The first error query fetches the refusal and the second finds the queue empty; only then
    // may *CLS follow.
    EXPECT_THAT(s_.sim().log(4),
                ElementsAre("SOURCE:VOLTAGE 200.000000\r", "SYSTEM:ERROR?\r", "SYSTEM:ERROR?\r", "*CLS\r"));
    KORVEL_close(clearer.other);
}

struct OpenFailures {
    std::vector<std::string> seen;
    // A static function, since the hook takes a plain function pointer; the object travels in
    // self. The status is cast to unsigned so that the negative code prints as eight hex digits.
    static void note(ViConstString operation, ViStatus status, ViConstString message, void* self) {
        char line[160];
        std::snprintf(line, sizeof line, "%s %08X %s", operation, static_cast<unsigned>(status), message);
        static_cast<OpenFailures*>(self)->seen.push_back(line);
    }
};

TEST(OpenFailure, TheProgramsHandlerHearsItOnceAndNothingElseDoes) {
    int port;
    {
        simtest::Sim gone;  // a port that nobody listens on any more
        port = gone.port();
    }
    const std::string name = "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET";
    OpenFailures failures;
    ViSession vi = 0;
    ASSERT_EQ(KORVEL_SetOpenFailureHandler(&OpenFailures::note, &failures), VI_SUCCESS);
    // Captured across both attempts to show that an installed handler replaces any output of the
    // driver's own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(KORVEL_init(name.c_str(), 1, 1, &vi), VI_ERROR_RSRC_NFOUND);
    // From here on failures no longer hears anything, so two failed opens leave a single entry in
    // it.
    KORVEL_SetOpenFailureHandler(KORVEL_QuietOpenFailure, nullptr);
    EXPECT_EQ(KORVEL_init(name.c_str(), 1, 1, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    KORVEL_SetOpenFailureHandler(nullptr, nullptr);
    EXPECT_THAT(failures.seen, ElementsAre("viOpen BFFF0011 viOpen - BFFF0011"));
}

}  // namespace
