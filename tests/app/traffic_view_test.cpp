// The instrument traffic view: the store's bounds and filters as tables, and
// the view itself live against qrv-sim, driven as an operator would.
#include "app_harness.h"
#include "file_popup.h"
#include "traffic.h"
#include "traffic_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using apptest::controlText;
using ::testing::HasSubstr;

namespace {

// Tests the traffic view at two levels. The store tests pass hand-made records to take, bring them
// in with drain, and check the text and matching count that view gives back. The fixture's tests
// open the view on the live simulator, cause traffic from the main panel or by sending lines
// directly, and fire the view's timer through tick so that new records reach the text. Both levels
// split that text into lines, newest first. The record built here only points at the caller's
// bytes, so the string must outlive its use.
KORVEL_TraceRecord record(ViInt32 direction, const char* bytes, ViStatus status = VI_SUCCESS) {
    KORVEL_TraceRecord r{};
    r.wallUs = 1'700'000'000'000'000LL;
    r.session = 7;
    r.direction = direction;
    r.status = status;
    // The timeout is tested first because VI_ERROR_TMO is itself negative and would otherwise
    // count as a plain error.
    r.outcome = status == VI_ERROR_TMO ? KORVEL_TRACE_TIMEOUT : status < 0 ? KORVEL_TRACE_ERROR : KORVEL_TRACE_OK;
    r.bytes = bytes;
    r.length = static_cast<ViUInt32>(std::strlen(bytes));
    return r;
}

// A newline at the end adds no empty last line, and empty text gives no lines, so the size of the
// result is the number of records shown.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(TrafficRecords, KeepsTheNewestUpToItsCapacity) {
    struct Case {
        std::size_t capacity, taken, drainEvery, kept, forgotten;
    };
    // Kept and forgotten add up to taken: 12 records into a store of 5 leave 5 kept and 7
    // forgotten, whether drained after each one or only at the end.
    for (const Case& c : {Case{5, 3, 1, 3, 0}, Case{5, 5, 5, 5, 0}, Case{5, 12, 1, 5, 7},
                          // Nobody draining: the inbox is bounded as well.
                          Case{5, 12, 100, 5, 7}, Case{10000, 10050, 1000, 10000, 50}}) {
        TrafficRecords store(c.capacity);
        for (std::size_t i = 0; i < c.taken; ++i) {
            // This string dies at the end of each pass, often before the next drain, so the store
            // has to hold its own copy of the bytes.
            const std::string line = "LINE " + std::to_string(i);
            store.take(record(KORVEL_TRACE_SENT, line.c_str()));
            if ((i + 1) % c.drainEvery == 0) store.drain();
        }
        // Brings in what the loop left waiting: the last 50 of 10050 when draining by 1000, or all
        // 12 when drainEvery is 100.
        store.drain();
        EXPECT_EQ(store.kept(), c.kept) << c.taken;
        EXPECT_EQ(store.forgotten(), c.forgotten) << c.taken;
        std::size_t matching = 0;
        // The limit of 2 cuts the text, not the count: matching must still cover every record
        // kept.
        const std::vector<std::string> shown = lines(store.view({}, 2, &matching));
        EXPECT_EQ(matching, c.kept);
        ASSERT_FALSE(shown.empty());
        EXPECT_THAT(shown[0], HasSubstr("LINE " + std::to_string(c.taken - 1) + "\"")) << "newest on top";
    }
}

TEST(TrafficRecords, FiltersByTextDirectionAndOutcome) {
    TrafficRecords store(100);
    store.take(record(KORVEL_TRACE_SENT, "SOURCE:VOLTAGE 1.000000\r"));
    store.take(record(KORVEL_TRACE_SENT, "MEASURE:CURRENT?\r"));
    store.take(record(KORVEL_TRACE_RECEIVED, "+1.25000E+00\r"));
    store.take(record(KORVEL_TRACE_SENT, "MEASURE:VOLTAGE?\r"));
    store.take(record(KORVEL_TRACE_RECEIVED, "", VI_ERROR_TMO));
    store.drain();
    struct Case {
        const char* text;
        TrafficShown shown;
        std::size_t matching;
    };
    // Text and direction must both hold, so "MEASURE" among the received finds nothing. Case is
    // ignored, and "timeout" finds a record with no bytes, so the outcome's text is searched too.
    for (const Case& c :
         {Case{"", TrafficShown::All, 5}, Case{"", TrafficShown::Sent, 3}, Case{"", TrafficShown::Received, 2},
          Case{"", TrafficShown::Failed, 1}, Case{"measure", TrafficShown::All, 2},
          Case{"timeout", TrafficShown::All, 1}, Case{"MEASURE", TrafficShown::Received, 0},
          Case{"e+00", TrafficShown::Received, 1}, Case{"nothing like it", TrafficShown::All, 0}}) {
        // No row expects 99, so a view that left the count unset would fail even where 0 is
        // expected.
        std::size_t matching = 99;
        store.view({c.text, c.shown}, 10, &matching);
        EXPECT_EQ(matching, c.matching) << "'" << c.text << "' " << static_cast<int>(c.shown);
    }
}

class TrafficView : public apptest::LiveOnLan {
protected:
    void open() {
        ASSERT_TRUE(app_->press("TrafficView"));
        ASSERT_GT(trafficPanel, 0);
        ASSERT_TRUE(tk_test::isPanelVisible(trafficPanel));
    }
    bool tick() { return tk_test::fireTick(trafficPanel, TRAFFIC_TIMER); }
    // The whole box: the harness's controlText reads only what fits a short field.
    std::string records() {
        // Room for 1 MiB, about 1000 bytes for each of the 1000 lines the view can show.
        std::vector<char> buffer(1 << 20);
        if (GetCtrlValText(trafficPanel, TRAFFIC_RECORDS, buffer.data(), static_cast<int>(buffer.size())) < 0)
            return "<no text>";
        return buffer.data();
    }
    std::vector<std::string> shown() { return lines(records()); }
};

TEST_F(TrafficView, ShowsTheExchangesFiltersPausesAndSaves) {
    open();
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 5.0));
    ASSERT_TRUE(tick());
    std::vector<std::string> view = shown();
    ASSERT_FALSE(view.empty());
    // The command, then the status byte and error queue reads with replies;
    // newest on top.
    EXPECT_THAT(view.back(), HasSubstr(" > "));
    EXPECT_THAT(view.back(), HasSubstr("\"SOURCE:VOLTAGE 5.000000\\r\" OK"));
    EXPECT_THAT(view.front(), HasSubstr(" < "));
    // With no filter set and few records, shown, matching and kept are the same number.
    EXPECT_THAT(controlText(trafficPanel, TRAFFIC_COUNT),
                HasSubstr(std::to_string(view.size()) + " shown of " + std::to_string(view.size()) + " matching, " +
                          std::to_string(view.size()) + " kept"));

    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_FILTER, std::string("system:err")));
    // Checked first because the loop after it would pass on an empty view.
    ASSERT_FALSE(shown().empty());
    for (const std::string& line : shown()) EXPECT_THAT(line, HasSubstr("SYSTEM:ERROR?"));
    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_FILTER, std::string("")));
    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_SHOWN, 1));
    for (const std::string& line : shown()) EXPECT_THAT(line, HasSubstr(" > "));
    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_SHOWN, 0));

    // Paused, the view holds still while records go on being kept.
    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_PAUSE, 1));
    const std::string still = records();
    ASSERT_TRUE(app_->commit(MAIN_CURR, 1.5));
    ASSERT_TRUE(tick());
    EXPECT_EQ(records(), still);
    EXPECT_THAT(controlText(trafficPanel, TRAFFIC_COUNT), HasSubstr("paused"));
    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_PAUSE, 0));
    // No tick comes between: lifting the pause must itself bring in the records kept meanwhile.
    EXPECT_THAT(shown().size(), ::testing::Gt(view.size()));
    EXPECT_THAT(records(), HasSubstr("SOURCE:CURRENT 1.500000"));

    // Saved: what the filter lets through, in the trace file's form.
    char folder[] = "/tmp/traffic-save-XXXXXX";
    // mkdtemp writes the final name over the X's, which is why folder is a writable array.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/traffic.txt";
    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_SHOWN, 1));
    tk_test::clearPopups();
    tk_test::answerFile(path);
    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_SAVE));
    ASSERT_EQ(tk_test::popups().size(), 1u);
    EXPECT_EQ(tk_test::popups()[0].kind, "file");
    std::ifstream in(path);
    std::vector<std::string> saved;
    for (std::string line; std::getline(in, line);) saved.push_back(line);
    ASSERT_EQ(saved.size(), shown().size());
    // The file runs oldest first, the reverse of the view: the voltage command was the view's last
    // line and is the file's first. Four backslashes here reach the regex as two, which match one.
    EXPECT_THAT(saved.front(),
                ::testing::MatchesRegex("[0-9-]+T[0-9:.]+Z [0-9.]+ > [0-9]+ \"SOURCE:VOLTAGE 5.000000\\\\r\" OK"));

    // A file that cannot be written is said so; a cancelled dialog writes nothing.
    tk_test::clearPopups();
    tk_test::answerFile(std::string(folder) + "/no/such/folder/traffic.txt");
    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_SAVE));
    // The file dialog counts as the first popup, the error message as the second.
    ASSERT_EQ(tk_test::popups().size(), 2u);
    EXPECT_EQ(tk_test::popups()[1].title, "Error");
    EXPECT_THAT(tk_test::popups()[1].text, HasSubstr("No such file or directory"));
    tk_test::clearPopups();
    tk_test::answerFile("");  // cancelled
    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_SAVE));
    EXPECT_EQ(tk_test::popups().size(), 1u);
    EXPECT_EQ(access((std::string(folder) + "/cancelled.txt").c_str(), F_OK), -1);
    // rmdir removes only an empty folder, so the saved file goes first.
    std::remove(path.c_str());
    rmdir(folder);
}

TEST_F(TrafficView, TimeoutsShowAsFailedExchanges) {
    open();
    app_->setTimeout(100);
    // Only the status byte query goes unanswered; the voltage command before it still succeeds,
    // which leaves exactly one failed record.
    sim_->fault("SILENT MATCH *STB?");
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 2.0));
    ASSERT_TRUE(tick());
    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_SHOWN, 3));
    const std::vector<std::string> failed = shown();
    ASSERT_EQ(failed.size(), 1u);
    // The failure is a read that brought no bytes, hence the empty quotes; BFFF0015 is
    // VI_ERROR_TMO in hex.
    EXPECT_THAT(failed[0], ::testing::EndsWith(" < " + std::to_string(liveSession()) + " \"\" TIMEOUT (BFFF0015)"));
}

// More traffic than the view keeps: the oldest are forgotten and the count
// says so; the view shows the newest it can.
TEST_F(TrafficView, KeepsTheNewestTenThousand) {
    open();
    // A static constant, so the lambda can use it without a capture.
    const int sent = static_cast<int>(kTrafficKept) + 40;
    tk_test::runOnProgram([] {
        for (int i = 0; i < sent; ++i) {
            const std::string line = "CAL:MOD:LASTCALDATE " + std::to_string(i) + " 1 1";
            KORVEL_SendLine(liveSession(), line.c_str());
        }
    });
    ASSERT_TRUE(tick());
    const std::vector<std::string> view = shown();
    ASSERT_EQ(view.size(), kTrafficShown) << records();
    EXPECT_THAT(view.front(), HasSubstr("LASTCALDATE " + std::to_string(sent - 1) + " 1 1"));
    // 10040 lines sent less 10000 kept leaves 40 forgotten, and the text stops at 1000 lines
    // though all those kept match.
    EXPECT_THAT(controlText(trafficPanel, TRAFFIC_COUNT),
                HasSubstr("1000 shown of 10000 matching, 10000 kept; 40 older forgotten"));

    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_CLEAR));
    EXPECT_TRUE(shown().empty());
    // Closed, the view goes, but the recording goes on for its next opening.
    ASSERT_TRUE(tk_test::commit(trafficPanel, TRAFFIC_CLOSE));
    EXPECT_EQ(trafficPanel, 0);
    ASSERT_TRUE(app_->commit(MAIN_VOLT, 3.0));
    open();
    // Read without a tick: opening the view must fill it from the records already kept.
    EXPECT_THAT(records(), HasSubstr("SOURCE:VOLTAGE 3.000000"));
}

}  // namespace
