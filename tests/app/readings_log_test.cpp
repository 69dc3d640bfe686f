// The readings log and the strip chart fed from the main panel's timer:
// rows parsed back against what the supply reported, the chart's points,
// and a log that cannot write stopping with the reason on the panel.
#include "readings_log.h"
#include "app_harness.h"
#include "file_popup.h"
#include "reading_feed.h"
#include "strip_chart.h"
#include "strip_chart_test.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

using apptest::AppHarness;

namespace {

// Checks the log file and the strip chart that the main panel's timer feeds. A test hands over the
// file name with answerFile before it presses MAIN_LOG, because the press asks for it; ticks then
// add rows, and a second press ends the log. readLog takes the file apart again, checking header,
// field count and time format on the way. The live test compares the rows with the box texts it
// collected after each measuring tick, while the demonstration tests rely on the echoed settings.
struct Row {
    std::string time, quantity, unit, mode;
    double elapsed = 0.0, value = 0.0;
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    // getline yields nothing after a final comma, so "a,b," would give two fields; the empty third
    // is added here to keep the count true.
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

// Parses a log back; fails the test on a malformed file.
std::vector<Row> readLog(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value; a
    // missing file gives failures and an empty list.
    EXPECT_TRUE(std::getline(in, line)) << "no header";
    EXPECT_EQ(line + "\n", ReadingsLog::header());
    static const std::regex kIso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        const auto f = split(line);
        EXPECT_EQ(f.size(), 6u) << line;
        // A line of the wrong length has already failed the test; it is skipped because the
        // indexes below reach up to 5.
        if (f.size() != 6u) continue;
        EXPECT_TRUE(std::regex_match(f[0], kIso)) << f[0];
        // The file's order is time, elapsed, quantity, value, unit, mode; Row lists its strings
        // first, hence the jumps in the index.
        rows.push_back({f[0], f[2], f[4], f[5], std::stod(f[1]), std::stod(f[3])});
    }
    return rows;
}

// The process id keeps test programs running side by side out of each other's files. An empty
// TMPDIR counts as unset.
std::string tempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/dvz-" + std::to_string(::getpid()) + "-" + name;
}

class ReadingsLogLive : public apptest::LiveOnLan {};

}  // namespace

TEST(ReadingsLogFormat, IsoTimeCarriesMillisecondsAndTheZoneOffset) {
    apptest::ScopedEnv zone("TZ", "UTC-05:30");  // POSIX sign: 5:30 east of Greenwich
    // Makes the C library take up the changed TZ.
    tzset();
    char out[40];
    formatIsoTime(0, 999999999, out, sizeof out);  // the milliseconds never round up into the next second
    EXPECT_STREQ(out, "1970-01-01T05:30:00.999+05:30");
    apptest::ScopedEnv west("TZ", "UTC+03");
    tzset();
    // 1700000000 is 22:13:20 UTC, and three hours west of it is 19:13:20; 5000000 ns are 5 ms,
    // padded to .005.
    formatIsoTime(1700000000, 5000000, out, sizeof out);
    EXPECT_STREQ(out, "2023-11-14T19:13:20.005-03:00");
}

TEST_F(ReadingsLogLive, RowsMatchWhatTheSupplyReportedThroughAStepAndTheChangeToCc) {
    EXPECT_EQ(tk_test::controlKind(mainPanel, MAIN_CHART), "stripchart");
    const std::string path = tempPath("live.csv");
    ASSERT_TRUE(app_->commit(MAIN_OUTPUT, 1));
    ASSERT_TRUE(app_->commit(MAIN_CURR, 2.0));
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 5.0));
    sim_->setLoad(10.0);
    tk_test::answerFile(path);
    ASSERT_TRUE(app_->press(MAIN_LOG));
    ASSERT_TRUE(readingsLogActive());
    EXPECT_EQ(app_->text(MAIN_LOG_STATE), "Logging to " + path);

    // What the boxes showed after each measuring tick, in order.
    std::vector<std::pair<std::string, std::string>> shown;
    const auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            // Read before the tick, which moves the step on; afterwards it would name the next
            // query.
            const int step = readingStep;
            ASSERT_TRUE(app_->tick());
            if (step == 0) shown.push_back({"voltage", app_->text(MAIN_MEAS_VOLT)});
            if (step == 1) shown.push_back({"current", app_->text(MAIN_MEAS_CURR)});
        }
    };
    run(10);                                     // CV at 5 V, 0.5 A
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 12.5));  // the step
    run(10);                                     // CV at 12.5 V, 1.25 A
    sim_->setLoad(1.0);                          // 12.5 A wanted, 2 A allowed: CC at 2 V
    run(15);
    ASSERT_TRUE(app_->press(MAIN_LOG));
    EXPECT_FALSE(readingsLogActive());

    const std::vector<Row> rows = readLog(path);
    // Two of the five steps measure, so the 35 ticks give 14 entries in both lists. The check is
    // fatal because the loop uses one index for both.
    ASSERT_EQ(rows.size(), shown.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].quantity, shown[i].first);
        char text[32];
        // The logged number is rounded to the panel's two decimals first, so further digits in the
        // file do not count as a difference.
        std::snprintf(text, sizeof text, "%3.2f", rows[i].value);
        EXPECT_EQ(text, shown[i].second);
        EXPECT_EQ(rows[i].unit, rows[i].quantity == "voltage" ? "V" : "A");
        // Only the elapsed column must be in order: the wall clock may be
        // set back (time service, zone change) between two rows.
        if (i > 0) {
            EXPECT_GE(rows[i].elapsed, rows[i - 1].elapsed);
        }
    }
    EXPECT_EQ(rows.back().mode, "CC");
    // Voltage and current rows alternate, so when the last row is a current, the one before it is
    // the latest voltage: 2 A through 1 ohm gives 2 V.
    EXPECT_EQ(rows.back().quantity == "voltage" ? rows.back().value : rows[rows.size() - 2].value, 2.0);
    std::remove(path.c_str());

    // The chart saw the step and the change of mode.
    const auto points = tk_test::stripChartPoints(mainPanel, MAIN_CHART);
    ASSERT_FALSE(points.empty());
    bool sawHigh = false, sawCvAtHigh = false;
    for (const auto& p : points) {
        sawHigh |= p.volts == 12.5;
        sawCvAtHigh |= p.volts == 12.5 && p.mode == STRIP_MODE_CV;
    }
    EXPECT_TRUE(sawHigh && sawCvAtHigh);
    EXPECT_EQ(points.back().mode, STRIP_MODE_CC);
    EXPECT_EQ(points.back().volts, 2.0);
    EXPECT_EQ(points.back().amps, 2.0);
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_GE(points[i].seconds, points[i - 1].seconds);
}

TEST(ReadingsLogDemo, LogsTheEchoedSettingsAndStopsSayingSoWhenTheFileGoes) {
    AppHarness app = AppHarness::demo();
    const std::string path = tempPath("demo.csv");
    tk_test::answerFile(path);
    ASSERT_TRUE(app.press(MAIN_LOG));
    ASSERT_TRUE(app.tick(3));
    {
        const std::vector<Row> rows = readLog(path);  // flushed as it goes: readable while logging
        // In demonstration mode one tick logs both quantities, so three ticks give six rows.
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows[0].quantity, "voltage");
        EXPECT_EQ(rows[0].value, 0.0);
        EXPECT_EQ(rows[1].quantity, "current");
        EXPECT_EQ(rows[1].value, 150.0);
        for (const Row& r : rows) EXPECT_EQ(r.mode, "CV");
    }
    // Linux lets a process go on writing to an unlinked file without an error, so the program has
    // to notice by itself that the path is gone. The next tick must do so.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_TRUE(app.tick());
    EXPECT_FALSE(readingsLogActive());
    EXPECT_EQ(app.text(MAIN_LOG_STATE), "Logging stopped: the log file " + path + " was removed");
    EXPECT_EQ(app.attribute(MAIN_LOG, ATTR_CMD_BUTTON_COLOR), VAL_BLUE);
    ASSERT_TRUE(app.tick());  // the panel goes on without the log
    EXPECT_EQ(app.text(MAIN_MEAS_CURR), "150.00");
}

TEST(ReadingsLogDemo, ADiskThatIsFullIsReportedOnThePanel) {
    AppHarness app = AppHarness::demo();
    // /dev/full can be opened but refuses writes for lack of space, so the failure shows at the
    // press itself, before any tick.
    tk_test::answerFile("/dev/full");
    ASSERT_TRUE(app.press(MAIN_LOG));
    EXPECT_FALSE(readingsLogActive());
    EXPECT_EQ(app.text(MAIN_LOG_STATE), "Not logging: cannot write /dev/full: No space left on device");
    tk_test::answerFile("");  // cancelled: nothing changes
    ASSERT_TRUE(app.press(MAIN_LOG));
    EXPECT_FALSE(readingsLogActive());
}

TEST(StripChartDemo, WindowChoiceAndPauseKeepTheReadingsComing) {
    AppHarness app = AppHarness::demo();
    EXPECT_EQ(tk_test::stripChartWindowSeconds(mainPanel, MAIN_CHART), 60.0);
    const struct {
        int index;
        double seconds;
    } windows[] = {{0, 10.0}, {2, 600.0}, {3, 3600.0}, {1, 60.0}};
    // 60 s comes last, so that each choice, the initial window included, is a real change.
    for (const auto& w : windows) {
        ASSERT_TRUE(tk_test::chooseStripChartWindow(mainPanel, MAIN_CHART, w.index));
        EXPECT_EQ(tk_test::stripChartWindowSeconds(mainPanel, MAIN_CHART), w.seconds);
    }
    ASSERT_TRUE(app.tick(2));
    ASSERT_TRUE(tk_test::pauseStripChart(mainPanel, MAIN_CHART, true));
    ASSERT_TRUE(app.commit(MAIN_VOLT, 7.5));
    ASSERT_TRUE(app.tick(2));
    auto points = tk_test::stripChartPoints(mainPanel, MAIN_CHART);
    ASSERT_EQ(points.size(), 4u) << "one point per demonstration tick, paused or not";
    EXPECT_EQ(points.back().volts, 7.5);
    EXPECT_EQ(points.back().amps, 150.0);
    EXPECT_EQ(points.back().mode, STRIP_MODE_CV);
    ASSERT_TRUE(tk_test::pauseStripChart(mainPanel, MAIN_CHART, false));
    EXPECT_EQ(PlotStripChartPoint(mainPanel, MAIN_CHART, points.back().seconds - 1.0, 1.0, 1.0, STRIP_MODE_CV),
              TK_ERR_BAD_VALUE)
        << "time never goes back";
    // MAIN_VOLT is an entry, not a chart, so the call is refused for the kind of control even
    // though the time is late enough.
    EXPECT_EQ(PlotStripChartPoint(mainPanel, MAIN_VOLT, 1e9, 1.0, 1.0, STRIP_MODE_CV), TK_ERR_WRONG_KIND);
}
