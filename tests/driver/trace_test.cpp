// The traffic trace against a real supply over a real link: what a query, a
// command, a silent supply and a dropped connection leave in the records,
// that the calibration access code never shows in any of them, and that the
// callback can be taken away while other threads talk.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct Seen {
    ViSession session;
    ViInt32 direction;
    std::string bytes;
    ViStatus status;
    ViInt32 outcome;
    std::string text;  // KORVEL_FormatTraceRecord's form
};

// Installs itself as the trace callback for its lifetime.
class Recorder {
public:
    Recorder() { EXPECT_EQ(KORVEL_SetTraceCallback(&Recorder::take, this), VI_SUCCESS); }
    ~Recorder() { KORVEL_SetTraceCallback(nullptr, nullptr); }

    std::vector<Seen> records() {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        seen_.clear();
    }

private:
    static void take(const KORVEL_TraceRecord* r, void* self) {
        char text[2048];
        KORVEL_FormatTraceRecord(r, text, sizeof text);
        auto* recorder = static_cast<Recorder*>(self);
        std::lock_guard<std::mutex> guard(recorder->mutex_);
        recorder->seen_.push_back(
            {r->session, r->direction, std::string(r->bytes, r->length), r->status, r->outcome, text});
    }
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

class Trace : public ::testing::TestWithParam<Link> {};

TEST_P(Trace, QueryAndCommandAreRecordedAsOnTheWire) {
    SimSession s(GetParam());
    ASSERT_GE(s.openStatus(), 0);
    s.sim().clearLog();
    Recorder recorder;

    ViReal64 volts = -1;
    ASSERT_GE(KORVEL_GenerateDCVolt(s.vi(), 7.25), 0);
    ASSERT_GE(KORVEL_OutputVoltQuery(s.vi(), &volts), 0);
    EXPECT_DOUBLE_EQ(volts, 7.25);

    const std::vector<std::string> wire = s.sim().log(2);
    ASSERT_EQ(wire.size(), 2u);
    const std::vector<Seen> seen = recorder.records();
    ASSERT_EQ(seen.size(), 3u);
    // On serial the I/O layer adds the line end below the driver, so the
    // record holds the line as the driver wrote it.
    const std::string end = GetParam() == Link::Lan ? "\r" : "";
    EXPECT_EQ(seen[0].bytes, "SOURCE:VOLTAGE 7.250000" + end);
    EXPECT_EQ(wire[0].rfind(seen[0].bytes, 0), 0u);
    EXPECT_EQ(seen[0].direction, KORVEL_TRACE_SENT);
    EXPECT_EQ(seen[1].direction, KORVEL_TRACE_SENT);
    EXPECT_EQ(wire[1].rfind(seen[1].bytes, 0), 0u);
    EXPECT_EQ(seen[2].direction, KORVEL_TRACE_RECEIVED);
    EXPECT_EQ(std::stod(seen[2].bytes), 7.25);
    for (const Seen& r : seen) {
        EXPECT_EQ(r.session, s.vi());
        EXPECT_EQ(r.outcome, KORVEL_TRACE_OK);
        EXPECT_GE(r.status, 0);
    }
    EXPECT_THAT(seen[0].text, HasSubstr(" > "));
    EXPECT_THAT(seen[0].text, ::testing::EndsWith("\" OK"));
    EXPECT_THAT(seen[2].text, HasSubstr(" < "));
}

TEST_P(Trace, SilentSupplyGivesATimeoutRecord) {
    SimSession s(GetParam());
    ASSERT_GE(s.openStatus(), 0);
    s.sim().fault("SILENT");
    Recorder recorder;
    ViReal64 volts = -1;
    EXPECT_EQ(KORVEL_MeasureDCVolt(s.vi(), &volts), VI_ERROR_TMO);

    const std::vector<Seen> seen = recorder.records();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].outcome, KORVEL_TRACE_OK);
    EXPECT_EQ(seen[1].direction, KORVEL_TRACE_RECEIVED);
    EXPECT_EQ(seen[1].outcome, KORVEL_TRACE_TIMEOUT);
    EXPECT_EQ(seen[1].status, VI_ERROR_TMO);
    EXPECT_EQ(seen[1].bytes, "");
    EXPECT_THAT(seen[1].text, HasSubstr("\"\" TIMEOUT (BFFF0015)"));
}

TEST(TraceLan, DroppedConnectionGivesALostRecord) {
    SimSession s(Link::Lan);
    ASSERT_GE(s.openStatus(), 0);
    s.sim().fault("DROP");
    Recorder recorder;
    ViReal64 volts = -1;
    EXPECT_EQ(KORVEL_MeasureDCVolt(s.vi(), &volts), VI_ERROR_CONN_LOST);
    // The link is gone: the next line cannot even be written.
    EXPECT_LT(KORVEL_GenerateDCVolt(s.vi(), 1.0), 0);

    const std::vector<Seen> seen = recorder.records();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1].direction, KORVEL_TRACE_RECEIVED);
    EXPECT_EQ(seen[1].outcome, KORVEL_TRACE_LOST);
    EXPECT_THAT(seen[1].text, HasSubstr("LOST (BFFF00A6)"));
    EXPECT_EQ(seen.back().direction, KORVEL_TRACE_SENT);
    EXPECT_NE(seen.back().outcome, KORVEL_TRACE_OK);
}

// The code reaches the supply, and nowhere in a record, in whatever spelling
// the unlock line is written: by the power-on call or as a caller's own line.
TEST(TraceLan, CalibrationAccessCodeIsMasked) {
    SimSession s(Link::Lan);
    ASSERT_GE(s.openStatus(), 0);
    ASSERT_EQ(KORVEL_SetCalAccessCode("8472"), VI_SUCCESS);
    s.sim().clearLog();
    {
        Recorder recorder;
        KORVEL_ConfigPowerOn(s.vi(), 12, 2.5, 13.2);
        for (const char* own : {"CAL:UNL \"8472\"", "cal:unlock \"8472\"", ":CALibrate:UNLock   \"8472\""})
            KORVEL_SendLine(s.vi(), own);
        KORVEL_SendLine(s.vi(), "CAL:MOD:LASTCALDATE 8472 1 2");

        const std::vector<Seen> seen = recorder.records();
        ASSERT_EQ(seen.size(), 10u);
        EXPECT_EQ(seen[3].bytes, "CALIBRATE:UNLOCK \"****\"\r");
        EXPECT_EQ(seen[6].bytes, "CAL:UNL \"****\"\r");
        EXPECT_EQ(seen[7].bytes, "cal:unlock \"****\"\r");
        EXPECT_EQ(seen[8].bytes, ":CALibrate:UNLock \"****\"\r");
        for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
            EXPECT_THAT(seen[i].bytes, Not(HasSubstr("8472"))) << i;
            EXPECT_THAT(seen[i].text, Not(HasSubstr("8472"))) << i;
        }
        // Only the unlock line is masked: a date that happens to hold the
        // same digits is traffic like any other.
        EXPECT_EQ(seen.back().bytes, "CAL:MOD:LASTCALDATE 8472 1 2\r");
    }
    const std::vector<std::string> wire = s.sim().log(10);
    EXPECT_EQ(wire[3], "CALIBRATE:UNLOCK \"8472\"\r");
    KORVEL_SetCalAccessCode(nullptr);
}

// Records come from every thread that talks; taking the callback away while
// they do must neither lose the process nor deliver to a removed callback.
TEST(TraceLan, CallbackChangesWhileThreadsTalk) {
    SimSession a(Link::Lan), b(Link::Lan);
    ASSERT_GE(a.openStatus(), 0);
    ASSERT_GE(b.openStatus(), 0);
    std::atomic<int> running{2};
    auto talk = [&running](ViSession vi) {
        ViReal64 v = 0;
        for (int i = 0; i < 300; ++i) KORVEL_MeasureDCVolt(vi, &v);
        --running;
    };
    std::thread ta(talk, a.vi()), tb(talk, b.vi());
    std::vector<ViSession> sessions;
    for (int round = 0; round < 20 && running > 0; ++round) {
        auto recorder = std::make_unique<Recorder>();
        while (running > 0 && recorder->records().size() < 4) std::this_thread::yield();
        for (const Seen& r : recorder->records()) sessions.push_back(r.session);
        recorder.reset();  // its userData dies here
    }
    ta.join();
    tb.join();
    EXPECT_FALSE(sessions.empty());
    for (ViSession vi : sessions) EXPECT_TRUE(vi == a.vi() || vi == b.vi());
}

TEST(TraceFormat, RefusesMissingArgumentsAndCutsLongRecords) {
    KORVEL_TraceRecord r{};
    char text[32];
    EXPECT_EQ(KORVEL_FormatTraceRecord(nullptr, text, sizeof text), VI_ERROR_PARAMETER1);
    EXPECT_EQ(KORVEL_FormatTraceRecord(&r, nullptr, 10), VI_ERROR_PARAMETER2);
    EXPECT_EQ(KORVEL_FormatTraceRecord(&r, text, 0), VI_ERROR_PARAMETER2);
    const std::string bytes(500, 'A');
    r.bytes = bytes.c_str();
    r.length = static_cast<ViUInt32>(bytes.size());
    ASSERT_EQ(KORVEL_FormatTraceRecord(&r, text, sizeof text), VI_SUCCESS);
    EXPECT_EQ(std::string(text).size(), sizeof text - 1);
    r.bytes = "\x01\"\\\n";
    r.length = 4;
    r.wallUs = 1'000'000LL * 86400 + 250;
    char full[128];
    ASSERT_EQ(KORVEL_FormatTraceRecord(&r, full, sizeof full), VI_SUCCESS);
    EXPECT_EQ(std::string(full), "1970-01-02T00:00:00.000250Z 0.000000000 > 0 \"\\x01\\\"\\\\\\n\" OK");
}

INSTANTIATE_TEST_SUITE_P(Links, Trace, ::testing::Values(Link::Lan, Link::Serial, Link::GpibTcp, Link::GpibPty),
                         [](const auto& info) { return std::string(linkName(info.param)); });

}  // namespace
