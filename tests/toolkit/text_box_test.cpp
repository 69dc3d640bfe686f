// Text boxes give back exactly the text set; line reads are bounded to 80
// bytes; numbers convert among the numeric value types.
#include "fixture.h"

#include <cstring>
#include <string>

namespace {

// Checks the text and number controls through the toolkit's C-style calls, on panels the tests
// load themselves. The text tests set a value, read it back whole or by line, and look at both the
// return code and the bytes left in the buffer. The number test writes doubles and reads them
// through pointers of other types, so the pointer's type picks the conversion. The last test
// follows a box's tooltip before, during and after a long text.
class Values : public ToolkitTest {};

TEST_F(Values, TextComesBackExactlyAndLineByLine) {
    const int p = loadSample();
    for (const int box : {sample::Text, sample::MultiLine}) {
        SCOPED_TRACE(box);
        ASSERT_EQ(ResetTextBox(p, box, "first line\r\nsecond\n"), 0);
        char whole[64], line[80];
        ASSERT_EQ(GetCtrlValText(p, box, whole, sizeof whole), 0);
        EXPECT_STREQ(whole, "first line\r\nsecond\n");
        ASSERT_EQ(GetTextBoxLine(p, box, 0, line), 0);
        EXPECT_STREQ(line, "first line");
        ASSERT_EQ(GetTextBoxLine(p, box, 1, line), 0);
        EXPECT_STREQ(line, "second");
        EXPECT_LT(GetTextBoxLine(p, box, 5, line), 0);
        EXPECT_STREQ(line, "");
    }
}

TEST_F(Values, LineReadsStopAt79BytesWithoutSplittingACharacter) {
    const int p = loadSample();
    // In the third case the two-byte character C3 A9 would take bytes 79 and 80, but only 79 fit
    // beside the terminating null. It is dropped whole, which leaves 78 bytes.
    const struct {
        std::string text, expected;
    } cases[] = {
        {std::string(200, 'h'), std::string(79, 'h')},
        {std::string(79, 'h'), std::string(79, 'h')},
        {std::string(78, 'h') + "\xC3\xA9" + "tail", std::string(78, 'h')},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SetCtrlVal(p, sample::Text, c.text.c_str()), 0);
        char buffer[90];
        // The buffer is longer than the 80 bytes a line read may fill, and the 'X' filling makes a
        // write beyond them visible at index 80.
        std::memset(buffer, 'X', sizeof buffer);
        ASSERT_EQ(GetTextBoxLine(p, sample::Text, 0, buffer), 0);
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(buffer[80], 'X') << "wrote past 80 bytes";
    }
}

TEST_F(Values, TextReadIsBoundedByTheCallersSize) {
    const int p = loadSample();
    char small[4];
    // Four bytes hold three characters and the terminating null. Cutting the text is no error, so
    // the call still returns 0.
    ASSERT_EQ(GetCtrlValText(p, sample::Text, small, sizeof small), 0);  // holds "hello"
    EXPECT_STREQ(small, "hel");
    EXPECT_EQ(GetCtrlValText(p, sample::Text, small, 0), TK_ERR_BAD_ARGUMENT);
    EXPECT_EQ(GetCtrlValText(p, sample::Real, small, sizeof small), TK_ERR_WRONG_KIND);
    EXPECT_EQ(SetCtrlValText(p, sample::Text, nullptr), TK_ERR_BAD_ARGUMENT);
}

TEST_F(Values, NumbersConvertAmongTheValueTypes) {
    const int p = loadSample();
    ASSERT_EQ(SetCtrlVal(p, sample::Real, 7.6), 0);
    // Conversion rounds to the nearest whole number and does not truncate: 41.7 comes back as 42,
    // even through a double, and 7.6 read into an int gives 8.
    ASSERT_EQ(SetCtrlVal(p, sample::Integer, 41.7), 0);
    int asInt = 0;
    short asShort = 0;
    unsigned short asUShort = 0;
    double asDouble = 0;
    EXPECT_EQ(GetCtrlVal(p, sample::Real, &asInt), 0);
    EXPECT_EQ(asInt, 8);
    EXPECT_EQ(GetCtrlVal(p, sample::Integer, &asShort), 0);
    EXPECT_EQ(asShort, 42);
    EXPECT_EQ(GetCtrlVal(p, sample::Integer, &asDouble), 0);
    EXPECT_DOUBLE_EQ(asDouble, 42.0);
    EXPECT_EQ(GetCtrlVal(p, sample::Ring, &asUShort), 0);
    EXPECT_EQ(asUShort, 0);
    EXPECT_EQ(GetCtrlVal(p, sample::Text, &asInt), TK_ERR_WRONG_KIND);
    EXPECT_EQ(SetCtrlVal(p, sample::Text, 3), TK_ERR_WRONG_KIND);
    // Choices count from 0, so 3 is one past the last.
    EXPECT_EQ(SetCtrlVal(p, sample::Ring, 3), TK_ERR_BAD_VALUE) << "the ring has three choices";
    EXPECT_EQ(GetCtrlValInt(p, sample::Real, nullptr), TK_ERR_BAD_ARGUMENT);
}

}  // namespace

namespace {

class FullText : public ToolkitTest {};

// A text too long for its box is still readable in full: the box keeps the
// whole text and its tooltip shows it; a text that fits keeps the file's
// tooltip.
TEST_F(FullText, ALongTextIsTheToolTipOfItsBox) {
    const std::string status = "7E - Protection Event, Error Event Message, Message Available, Request Service";
    const std::string error = "-222, Data out of range; the value is outside the instrument's rated range";
    const std::string reg =
        "FF - Operation Complete, Request Control, Query Error, Device Dependent Error, "
        "Execution Error, Command Error, User Request, Power On";
    struct Row {
        const char* file;
        int control;
        std::string text;
    };
    const Row rows[] = {{"DOVIRAZ.uir", 24, status},
                        {"DOVIRAZ.uir", 23, error},
                        {"EventStatus.uir", 6, reg},
                        {"EventStatus.uir", 9, reg},
                        {"EventStatus.uir", 11, reg}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " control " + std::to_string(row.control));
        const int panel = LoadPanel(0, panelPath(row.file).c_str(), 1);
        ASSERT_GT(panel, 0);
        ASSERT_EQ(DisplayPanel(panel), 0);
        // Taken before any text is set, so it is the tooltip the panel came with; the end of the
        // loop expects it back.
        const std::string fileTip = tk_test::toolTip(panel, row.control);

        ASSERT_EQ(ResetTextBox(panel, row.control, row.text.c_str()), 0);
        // The longest text here is under 150 characters, so a cut could not come from this buffer.
        char held[512] = {};
        ASSERT_EQ(GetCtrlValText(panel, row.control, held, sizeof held), 0);
        EXPECT_EQ(held, row.text) << "the box holds the whole text";
        EXPECT_EQ(tk_test::toolTip(panel, row.control), row.text);

        ASSERT_EQ(ResetTextBox(panel, row.control, "00"), 0);
        EXPECT_EQ(tk_test::toolTip(panel, row.control), fileTip);
        DiscardPanel(panel);
    }
}

}  // namespace
