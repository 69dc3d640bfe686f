// The main panel never shows an old or made-up figure as a live one: a
// readout whose read failed, or every readout while the supply does not
// answer, is greyed and says how old its value is; a reply that is not
// exactly one number is no reading; the chart has gaps where no reading
// came; a setting the supply changed by itself is read back before a pulse
// returns the output to it.
#include "app_harness.h"
#include "dialog_controls.h"
#include "file_popup.h"
#include "reading_feed.h"
#include "readings_log.h"
#include "readouts.h"
#include "strip_chart.h"
#include "strip_chart_test.h"
#include "traffic.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

using apptest::AppHarness;

namespace {

// The order sets the order of the letters in greyed(): voltage, current, CV lamp, CC lamp.
constexpr int kReadouts[] = {MAIN_MEAS_VOLT, MAIN_MEAS_CURR, MAIN_CV_LAMP, MAIN_CC_LAMP};

// Every test starts from a known live state: 12.5 V set, output on, one whole cycle read, no
// readout greyed and no age shown. A later grey readout or gap therefore comes from what the test
// itself did.
class HonestReadings : public apptest::LiveOnLan {
protected:
    void SetUp() override {
        apptest::LiveOnLan::SetUp();
        ASSERT_TRUE(app_->commit(MAIN_VOLT, 12.5));
        ASSERT_TRUE(app_->commit(MAIN_OUTPUT, 1));
        ASSERT_TRUE(app_->tickCycle());
        ASSERT_EQ(app_->text(MAIN_MEAS_VOLT), "12.50");
        ASSERT_EQ(app_->text(MAIN_READING_AGE), "");
        for (int control : kReadouts) ASSERT_FALSE(app_->dimmed(control)) << control;
    }
    // Stops before the wanted step has run, so the caller's next tick performs it: step 0 reads
    // the voltage, step 2 reads the voltage setting back. The steps go round in fives; from step
    // 1, tickTo(0) takes four ticks. A failed ASSERT leaves only this function, which is why
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void tickTo(int step) {
        while (readingStep != step) ASSERT_TRUE(app_->tick());
    }
    // One letter for each readout, so a single comparison covers all four: "G---" would mean that
    // only the voltage is greyed.
    std::string greyed() const {
        std::string out;
        for (int control : kReadouts) out += app_->dimmed(control) ? 'G' : '-';
        return out;
    }
};

// A gap is kept as a point whose value is NaN. NaN compares unequal even to itself, so only isnan
// finds it.
bool chartHasVoltageGap() {
    for (const auto& p : tk_test::stripChartPoints(mainPanel, MAIN_CHART))
        if (std::isnan(p.volts)) return true;
    return false;
}

// The process id keeps test programs running side by side apart, as in
// /tmp/dvz-honest-4321-replies.csv. Within one process the same name gives the same path, so each
// test removes its own file.
std::string tempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/dvz-honest-" + std::to_string(::getpid()) + "-" + name;
}

// A file that cannot be opened gives no lines. A last line without its line end still counts, so
// this cannot tell a whole row from a cut one.
std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST_F(HonestReadings, AReplyThatIsNotExactlyOneNumberIsShownAsFailedAndLoggedWithoutAValue) {
    const std::string path = tempPath("replies.csv");
    // The answer has to be in place before the press, because the press opens the file dialog.
    tk_test::answerFile(path);
    ASSERT_TRUE(app_->press(MAIN_LOG));
    ASSERT_TRUE(readingsLogActive());
    struct Row {
        const char* reply;  // as SIM:REPLY takes it
        const char* shown;
        bool reading;
    };
    // A plain strtod would take several of the refused replies: "nan", "inf", "0x1p3" as 8, and
    // the leading 12.5 of "12.5abc" and "12.5 7". 1e999 is beyond the largest double, about
    // 1.8e308, while 1e308 still fits. -0.004 is a good reading that two decimals show as "-0.00".
    const Row rows[] = {
        {"", "0.0", false},      {"\\xFF\\x00", "0.0", false}, {"12.5abc", "0.0", false},  {"nan", "0.0", false},
        {"inf", "0.0", false},   {"1e999", "0.0", false},      {"0x1p3", "0.0", false},    {"12.5 7", "0.0", false},
        {"12.5", "12.50", true}, {"+1.25E+1", "12.50", true},  {"1e308", "1.0e308", true}, {"-0.004", "-0.00", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        sim_->cannedReply("MEASURE:VOLTAGE?", row.reply);
        // The tick after this one performs the voltage query, so each table row ends with one
        // reading of its own reply.
        ASSERT_NO_FATAL_FAILURE(tickTo(0));
        ASSERT_TRUE(app_->tick());
        EXPECT_EQ(app_->text(MAIN_MEAS_VOLT), row.shown);
        EXPECT_EQ(app_->dimmed(MAIN_MEAS_VOLT), !row.reading);
        EXPECT_EQ(app_->linkText().rfind("Connected", 0), 0u) << "a reply that is no number says nothing of the link";
    }
    // The second press ends the log, and only then is the file read.
    ASSERT_TRUE(app_->press(MAIN_LOG));
    std::vector<std::string> voltageValues;
    for (const std::string& line : fileLines(path)) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        // getline yields no field after a final comma: "a,b," would split into two. Adding the
        // empty one keeps the count at six for a row whose last column is blank.
        if (!line.empty() && line.back() == ',') fields.push_back("");
        ASSERT_EQ(fields.size(), 6u) << line;
        if (fields[2] == "voltage") voltageValues.push_back(fields[3]);
    }
    std::remove(path.c_str());
    // The first row is the fixture's own good reading of 12.5 V.
    const std::vector<std::string> expected = {"", "", "", "", "", "", "", "", "12.5", "12.5", "1e+308", "-0.004"};
    // Keeps end() minus the expected size from reaching before the beginning. Only the last twelve
    // voltage values are compared, one for each table row, so earlier ones do not matter.
    ASSERT_GE(voltageValues.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(voltageValues.end() - static_cast<long>(expected.size()), voltageValues.end()),
              expected);
}

TEST_F(HonestReadings, AFailedQueryStaysGreyedUntilItsOwnNextGoodReadWhateverTheLinkSays) {
    ASSERT_NO_FATAL_FAILURE(tickTo(0));
    sim_->cannedReply("MEASURE:VOLTAGE?", "12.5\\c");  // no line end: the read times out
    ASSERT_TRUE(app_->tick());
    EXPECT_EQ(app_->text(MAIN_MEAS_VOLT), "0.0");
    EXPECT_TRUE(app_->dimmed(MAIN_MEAS_VOLT));
    // From here on the supply answers normally, so a voltage that stays grey does so only because
    // it has not been queried again.
    sim_->control("SIM:REPLY:CLEAR");
    // The next queries answer and the link is connected again, but the
    // voltage has not been read since.
    for (int step = 1; step < 5; ++step) {
        SCOPED_TRACE(step);
        // Steps 1 to 4 query other things. Each good answer must leave the voltage alone, or a
        // stale figure would pass for a live one.
        ASSERT_TRUE(app_->tick());
        EXPECT_EQ(app_->linkText().rfind("Connected", 0), 0u);
        EXPECT_TRUE(app_->dimmed(MAIN_MEAS_VOLT));
        EXPECT_EQ(app_->text(MAIN_MEAS_VOLT), "0.0");
        EXPECT_NE(app_->text(MAIN_READING_AGE).find("voltage"), std::string::npos);
    }
    EXPECT_FALSE(app_->dimmed(MAIN_MEAS_CURR)) << "the current was read again";
    // The cycle is back at step 0, the voltage's own query, and this is the first tick allowed to
    // clear the grey.
    ASSERT_TRUE(app_->tick());
    EXPECT_EQ(app_->text(MAIN_MEAS_VOLT), "12.50");
    EXPECT_FALSE(app_->dimmed(MAIN_MEAS_VOLT));
    EXPECT_EQ(app_->text(MAIN_READING_AGE), "");
}

TEST_F(HonestReadings, ASilentSupplyGreysEveryReadoutWithinTwoCyclesAndItsAnswerRestoresThem) {
    sim_->fault("SILENT");
    int ticks = 0;
    // Ten ticks are two cycles of five steps. The limit also ends the loop if a readout never
    // greys, and the check below then fails with the count of ticks.
    while (greyed() != "GGGG" && ticks < 10) {
        ASSERT_TRUE(app_->tick());
        ++ticks;
    }
    EXPECT_EQ(greyed(), "GGGG") << "after " << ticks << " ticks";
    EXPECT_EQ(app_->linkText().rfind("Not responding", 0), 0u);
    const std::string age = app_->text(MAIN_READING_AGE);
    EXPECT_NE(age.find("voltage"), std::string::npos) << age;
    EXPECT_NE(age.find(" s old"), std::string::npos) << age;
    EXPECT_TRUE(chartHasVoltageGap());
    // The values held stay as they were, greyed: the failure text of a
    // reading that failed included.
    sim_->fault("NONE");
    // One full cycle is enough to query every readout once, so none may still be grey afterwards.
    ASSERT_TRUE(app_->tickCycle());
    EXPECT_EQ(greyed(), "----");
    EXPECT_EQ(app_->text(MAIN_READING_AGE), "");
    const auto points = tk_test::stripChartPoints(mainPanel, MAIN_CHART);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.back().volts, 12.5);
}

TEST_F(HonestReadings, ALostLinkGreysTheReadoutsAndTheChartHasAGapUntilReadingsComeAgain) {
    ASSERT_TRUE(app_->disconnect());
    ASSERT_TRUE(app_->tick());
    EXPECT_EQ(greyed(), "GGGG");
    // A lost link differs from a failed query here: the query that failed puts "0.0" in the box,
    // while a loss keeps the last figure.
    EXPECT_EQ(app_->text(MAIN_MEAS_VOLT), "12.50") << "the last value stays, greyed";
    const auto atLoss = tk_test::stripChartPoints(mainPanel, MAIN_CHART);
    ASSERT_FALSE(atLoss.empty());
    // One point with both values NaN breaks the two curves at the loss. The three ticks below must
    // not add more, so the number of points stays as it is.
    EXPECT_TRUE(std::isnan(atLoss.back().volts) && std::isnan(atLoss.back().amps));
    ASSERT_TRUE(app_->tick(3));
    EXPECT_EQ(tk_test::stripChartPoints(mainPanel, MAIN_CHART).size(), atLoss.size()) << "no points while lost";

    ASSERT_TRUE(app_->reconnect());
    EXPECT_EQ(greyed(), "GGGG") << "reconnected is not yet read";
    ASSERT_TRUE(app_->tickCycle());
    EXPECT_EQ(greyed(), "----");
}

TEST_F(HonestReadings, AValueTypedWhileTheLinkIsLostIsNotShownAsProgrammed) {
    ASSERT_TRUE(app_->disconnect());
    for (int control : {MAIN_VOLT, MAIN_CURR, MAIN_OVP}) {
        SCOPED_TRACE(control);
        const double before = app_->value(control);
        // The commit itself succeeds as an action of the panel. The refusal shows in the control
        // going back to its old value and in the error line.
        ASSERT_TRUE(app_->commit(control, before + 1.0));
        EXPECT_DOUBLE_EQ(app_->value(control), before);
        EXPECT_EQ(app_->text(MAIN_ERROR), "Not sent: the link is lost");
    }
    // The program's own record of the setting must be untouched as well, not just the control: it
    // still holds the fixture's 12.5.
    EXPECT_DOUBLE_EQ(voltSetting, 12.5);
}

TEST_F(HonestReadings, ARestoreAfterARampSendsWhatTheSupplyHeldNotAFigureReadHalfWay) {
    // Ramp from 12.5 V to 20 V over 1000 s on the simulator's clock; the
    // panel reads it 90% of the way (19.25 V, within the band of 20 V), then
    // the ramp ends.
    struct Case {
        const char* name;
        bool tickAfterTheEnd;  // the timer saw the end before the pulse
    };
    // In the first case a cycle of the timer sees the ramp's end. In the second no tick comes
    // between the end and the pulse, so the program still holds about 19.25 and has to read the
    // supply when the pulse starts.
    for (const Case& c : {Case{"read back by the timer", true}, Case{"read back at the pulse's start", false}}) {
        SCOPED_TRACE(c.name);
        // The first case leaves the supply at 20 V, so the second has to come back to 12.5 V for
        // its ramp to have the same course.
        ASSERT_TRUE(app_->commit(MAIN_VOLT, 12.5));
        ASSERT_TRUE(app_->press("RampVoltSetup"));
        ASSERT_TRUE(tk_test::commit(voltRampPanel, RAMP_TARGET, 20.0));
        ASSERT_TRUE(tk_test::commit(voltRampPanel, RAMP_TIME, 1000.0));
        ASSERT_TRUE(tk_test::commit(voltRampPanel, RAMP_OK));
        sim_->advanceClock(900.0);
        ASSERT_NO_FATAL_FAILURE(tickTo(2));
        ASSERT_TRUE(app_->tick());
        // The ramp climbs 7.5 V in 1000 s, so after 900 s it is at 12.5 + 0.9 * 7.5 = 19.25 V. The
        // tolerance of 0.05 V is worth about 6.7 s of ramp, room for a clock that moves on a
        // little between the steps.
        EXPECT_NEAR(voltSetting, 19.25, 0.05) << "mid-ramp";
        // Brings the clock to 1100 s, past the ramp's 1000 s, so the supply now holds 20 V.
        sim_->advanceClock(200.0);
        if (c.tickAfterTheEnd) {
            ASSERT_TRUE(app_->tickCycle());
            EXPECT_DOUBLE_EQ(voltSetting, 20.0) << "within the band of 19.25, and still taken";
            EXPECT_DOUBLE_EQ(app_->value(MAIN_VOLT), 20.0);
        }
        ASSERT_TRUE(app_->press("Pulse"));
        ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_LEVEL1, 3.0));
        ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_LEVEL2, 7.0));
        ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_START));
        ASSERT_TRUE(tk_test::fireTick(pulsePanel, PULSE_TIMER));
        ASSERT_TRUE(tk_test::fireTick(pulsePanel, PULSE_TIMER));
        // Cleared after the pulse has run, so that the log holds only what Quit sends. It must be
        // the one restoring command with 20, not the 19.25 read on the way up.
        sim_->clearLog();
        ASSERT_TRUE(tk_test::commit(pulsePanel, PULSE_QUIT));
        EXPECT_EQ(sim_->log(), apptest::wire({"SOURCE:VOLTAGE 20.000000"}));
        EXPECT_EQ(sim_->stateValue("volts"), "20");
        EXPECT_DOUBLE_EQ(voltSetting, 20.0);
        EXPECT_DOUBLE_EQ(app_->value(MAIN_VOLT), 20.0);
    }
}

// A row is written whole or not at all: with the file-size limit of this
// process set a little past the header, the row that does not fit is cut
// back, and the file ends with a whole row and its line end.
TEST(ReadingsLogFile, ARowCutShortByAFullDiskIsCutBackToTheLastWholeRow) {
    const std::string path = tempPath("full.csv");
    ReadingsLog log;
    ASSERT_TRUE(log.start(path));
    ASSERT_TRUE(log.write("voltage", 12.5, "V", "CV"));
    // The header and one row. They are readable while the log is still open, so write() does not
    // hold a row back until stop().
    const std::size_t size = fileLines(path).size();
    ASSERT_EQ(size, 2u);
    // Opened with the position at the end, so tellg gives the size in bytes.
    std::ifstream sized(path, std::ios::ate);
    const long long bytes = static_cast<long long>(sized.tellg());
    struct sigaction ignore {
    }, old{};
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error, which is what the log has to handle; it must therefore be set before the limit.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    rlimit limited = was;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = static_cast<rlim_t>(bytes + 20);  // room for part of one more row
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool wrote = log.write("voltage", 12.75, "V", "CV");
    // Put back before anything is checked, since the limit holds for every file this process
    // writes. The limit goes first and the signal second, so no write meets the limit with the
    // default action in force.
    setrlimit(RLIMIT_FSIZE, &was);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(log.active());
    EXPECT_NE(log.error().find("cannot write"), std::string::npos) << log.error();
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same size as before the failed write: the part of the row that did fit has been taken
    // off again.
    EXPECT_EQ(static_cast<long long>(content.size()), bytes);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back(), '\n');
    std::remove(path.c_str());
}

// Copy-truncate rotation empties the file under the program: the next row
// starts the emptied file, with no run of NUL bytes before it.
TEST(ReadingsLogFile, ARotationThatTruncatesTheFileGetsTheNextRowAtItsStart) {
    const std::string path = tempPath("rotated.csv");
    ReadingsLog log;
    ASSERT_TRUE(log.start(path));
    // Moves the write position well past the start. A writer that kept this position after the
    // truncation would leave a hole, which reads back as NUL bytes.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(log.write("voltage", 12.5, "V", "CV"));
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    ASSERT_TRUE(log.write("current", 1.25, "A", "CV"));
    log.stop();
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find('\0'), std::string::npos);
    // One line end means one row: the header is not written again after a rotation.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1);
    EXPECT_NE(content.find(",current,1.25,A,CV\n"), std::string::npos) << content;
    std::remove(path.c_str());
}

// NaN and the infinities are gaps, never a frozen chart; a reading near the
// largest double is drawn and keeps the axes finite.
TEST(StripChartExtremes, NonFiniteValuesAreGapsAndAHugeOneKeepsTheChartDrawing) {
    AppHarness app = AppHarness::demo();
    ASSERT_TRUE(app.tick(2));
    // The rows go on from the last point the demo drew, each one second later, so that time only
    // moves forward.
    const double t = tk_test::stripChartPoints(mainPanel, MAIN_CHART).back().seconds;
    const struct {
        double volts, amps;
        bool voltGap, ampGap;
    } rows[] = {
        {std::nan(""), 1.0, true, false}, {INFINITY, -INFINITY, true, true}, {1e308, 1e308, false, false},
        {-1e308, 2.0, false, false},      {12.5, 1.25, false, false},
    };
    double seconds = t;
    for (const auto& row : rows) {
        seconds += 1.0;
        ASSERT_EQ(PlotStripChartPoint(mainPanel, MAIN_CHART, seconds, row.volts, row.amps, STRIP_MODE_CV), 0);
        const auto p = tk_test::stripChartPoints(mainPanel, MAIN_CHART).back();
        EXPECT_EQ(p.seconds, seconds) << "the chart moves on";
        // Infinities go in, but NaN is what the chart keeps, so isnan is the test for both.
        // Voltage and current are judged apart: in the first row only the voltage is a gap.
        EXPECT_EQ(std::isnan(p.volts), row.voltGap);
        EXPECT_EQ(std::isnan(p.amps), row.ampGap);
        const std::string png = tempPath("chart.png");
        EXPECT_TRUE(tk_test::grabPanel(mainPanel, png)) << "the chart paints";
        std::remove(png.c_str());
    }
    // A value may be missing but a time may not: a point with no place on the time axis is refused
    // with an error and not kept as a gap.
    EXPECT_EQ(PlotStripChartPoint(mainPanel, MAIN_CHART, std::nan(""), 1.0, 1.0, STRIP_MODE_CV), TK_ERR_BAD_VALUE);
}

TEST(ReadoutFormat, AHugeReadingFitsItsBox) {
    const struct {
        double value;
        const char* text;
    } rows[] = {{12.5, "12.50"}, {0.0, "0.00"},      {99999999.99, "99999999.99"},
                {1e8, "1.0e8"},  {1e308, "1.0e308"}, {-1.7e308, "-1.7e308"}};
    // Two decimals are used up to 99999999.99, which takes eleven characters. From 1e8 the
    // exponent form takes over, without the plus sign and padding that printf would give: "1.0e8",
    // not "1.0e+08".
    for (const auto& row : rows) {
        char text[64];
        formatReading(row.value, text, sizeof text);
        EXPECT_STREQ(text, row.text);
    }
}

// Escape is Cancel (or Quit, Close) in every dialog the main panel opens,
// and does nothing on the main panel itself.
TEST(Keyboard, EscapeClosesEveryDialogAndLeavesTheMainPanelAlone) {
    AppHarness app = AppHarness::demo();
    const struct {
        const char* name;
        // std::function lets lambdas of different types share one array; each returns whether its
        // button could be pressed.
        std::function<bool()> open;
    } dialogs[] = {
        {"voltage ramp", [&] { return app.press("RampVoltSetup"); }},
        {"current ramp", [&] { return app.press("RampCurrSetup"); }},
        {"pulse", [&] { return app.press("Pulse"); }},
        {"power-on", [&] { return app.press("PowerOn"); }},
        {"soft limits", [&] { return app.press("PrgmLimits"); }},
        {"event status", [&] { return app.press("EventEnable"); }},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(d.open());
        const int dialog = tk_test::topPopup();
        ASSERT_NE(dialog, 0);
        ASSERT_TRUE(tk_test::pressKey(dialog, "Escape"));
        EXPECT_EQ(tk_test::topPopup(), 0);
        // Closing by key has to release the timers just as the button does, or the readings would
        // stand still after the dialog is gone. The tick that follows confirms that they run.
        EXPECT_FALSE(tk_test::timersSuspended());
        EXPECT_TRUE(app.tick());
    }
    // The traffic window is no popup; Escape closes it all the same.
    ASSERT_TRUE(app.press(MAIN_TRAFFIC_VIEW));
    ASSERT_GT(trafficPanel, 0);
    ASSERT_TRUE(tk_test::pressKey(trafficPanel, "Escape"));
    EXPECT_EQ(trafficPanel, 0);
    ASSERT_TRUE(tk_test::pressKey(mainPanel, "Escape"));
    EXPECT_TRUE(app.running());
}

TEST(LogFolder, TheLogsFileDialogOpensInDocumentsOrHome) {
    const std::string home = tempPath("home");
    const std::string documents = home + "/Documents";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    // Declared before the app, so HOME names the test's folder for the app's whole life.
    apptest::ScopedEnv env("HOME", home.c_str());
    AppHarness app = AppHarness::demo();
    // The Documents folder appears between the two passes while the same app runs, so the folder
    // has to be looked for at each opening of the dialog and not once at the start.
    for (bool withDocuments : {false, true}) {
        if (withDocuments) {
            ASSERT_EQ(::mkdir(documents.c_str(), 0700), 0);
        }
        // Forgets the popups of the pass before, so the last one in the list is the dialog just
        // opened.
        tk_test::clearPopups();
        tk_test::answerFile("");
        ASSERT_TRUE(app.press(MAIN_LOG));
        ASSERT_FALSE(tk_test::popups().empty());
        EXPECT_EQ(tk_test::popups().back().kind, "file");
        EXPECT_EQ(tk_test::popups().back().directory, withDocuments ? documents : home);
    }
    ::rmdir(documents.c_str());
    ::rmdir(home.c_str());
}

TEST(LogButton, SaysStopLoggingWhileTheLogRuns) {
    AppHarness app = AppHarness::demo();
    const auto label = [] {
        char text[64] = "";
        EXPECT_EQ(GetCtrlAttributeText(mainPanel, MAIN_LOG, ATTR_LABEL_TEXT, text, sizeof text), 0);
        return std::string(text);
    };
    EXPECT_EQ(label(), "Log Readings...");
    const std::string path = tempPath("button.csv");
    tk_test::answerFile(path);
    ASSERT_TRUE(app.press(MAIN_LOG));
    ASSERT_TRUE(readingsLogActive());
    EXPECT_EQ(label(), "Stop logging");
    // While a log runs the same button stops it, and no second file answer is needed.
    ASSERT_TRUE(app.press(MAIN_LOG));
    EXPECT_FALSE(readingsLogActive());
    EXPECT_EQ(label(), "Log Readings...");
    std::remove(path.c_str());
}
