// Profiles read, refused and run against qrv-sim: the lines that reach the
// supply and their order, the schedule, and what stop, a lost link and an
// instrument error leave behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "driver_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Lets a unique_ptr hand the profile back to the driver's own free function, so a failed ASSERT
// that leaves a test early still frees it. unique_ptr calls the deleter for non-null pointers
// only, so a refused load frees nothing.
struct ProfileDeleter {
    void operator()(KORVEL_Profile* p) const { KORVEL_ProfileFree(p); }
};
using ProfilePtr = std::unique_ptr<KORVEL_Profile, ProfileDeleter>;

// Does the same for a run. The run keeps a raw pointer to the test's StepGate, so a test must
// declare the gate before its RunPtr: locals are destroyed in reverse order, and the run is then
// freed while the gate still exists.
struct RunDeleter {
    void operator()(KORVEL_SequenceRun* r) const { KORVEL_SequenceFree(r); }
};
using RunPtr = std::unique_ptr<KORVEL_SequenceRun, RunDeleter>;

// Both out parameters are optional, and a local refusal stands in when the caller passes none. The
// result owns the profile and is empty when the text was refused.
ProfilePtr load(const std::string& text, KORVEL_ProfileRefusal* refusal = nullptr, ViStatus* status = nullptr) {
    KORVEL_Profile* profile = nullptr;
    KORVEL_ProfileRefusal ignored{};
    // The length goes along with the pointer so that a NUL byte inside the text reaches the reader
    // instead of ending it.
    const ViStatus s = KORVEL_ProfileReadText(text.data(), static_cast<ViUInt32>(text.size()), &profile,
                                              refusal != nullptr ? refusal : &ignored);
    if (status != nullptr) *status = s;
    return ProfilePtr(profile);
}

// The lines as the supply received them, without their line ends.
std::vector<std::string> bare(std::vector<std::string> records) {
    // Strips any run of CR and LF from the end, so "*SRE 64\r" and "*SRE 64\r\n" give the same
    // line. The empty check keeps back() off a record made of line ends alone.
    for (std::string& r : records)
        while (!r.empty() && (r.back() == '\r' || r.back() == '\n')) r.pop_back();
    return records;
}

// A scratch folder of the test's own, removed with what it holds.
class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char name[] = "/tmp/korvel-sequence-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // Returns the full path of the new file. The file is closed before the return, so its buffered
    // bytes are written out by the time the driver opens it.
    std::string file(const std::string& name, const std::string& text) const {
        const std::string path = path_ + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// ---- Reading ----

TEST(ProfileReading, KeepsEmptyCellsFromTheStepBeforeAndCountsCommentLines) {
    const std::string text =
        "\xEF\xBB\xBF# warm-up\r\n"
        "curr, duration ,volt,output,ramp\r\n"
        "\n"
        "2,0.5,5,on,\n"
        "# hold the voltage, lower the current\n"
        "1,1.25,,,\n"
        ",2,12,off,yes\n";
    KORVEL_ProfileRefusal refusal{};
    ViStatus status = 0;
    ProfilePtr profile = load(text, &refusal, &status);
    ASSERT_EQ(status, VI_SUCCESS) << refusal.text;
    ASSERT_EQ(KORVEL_ProfileStepCount(profile.get()), 3);
    // 0.5 + 1.25 + 2, the sum over the three steps.
    EXPECT_DOUBLE_EQ(KORVEL_ProfileDuration(profile.get()), 3.75);

    KORVEL_ProfileStep s[3]{};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(KORVEL_ProfileStepAt(profile.get(), i, &s[i]), VI_SUCCESS);
    EXPECT_EQ(s[0].line, 4);
    EXPECT_EQ(s[1].line, 6);
    EXPECT_EQ(s[2].line, 7);
    EXPECT_DOUBLE_EQ(s[0].volt, 5);
    EXPECT_DOUBLE_EQ(s[0].curr, 2);
    EXPECT_EQ(s[0].output, KORVEL_PROFILE_OUTPUT_ON);
    EXPECT_TRUE(s[0].voltGiven && s[0].currGiven && !s[0].ramp);
    // Kept, not given: nothing of it is sent again.
    EXPECT_DOUBLE_EQ(s[1].volt, 5);
    // voltSet says that the profile has a value by this step, voltGiven that this row's own cell
    // held one. The row "1,1.25,,," gives a current and a duration only, so its 5 V come from the
    // step before.
    EXPECT_TRUE(s[1].voltSet);
    EXPECT_FALSE(s[1].voltGiven);
    EXPECT_DOUBLE_EQ(s[1].curr, 1);
    // Output differs from the levels here: an empty cell reads as KEEP and not as the "on" of the
    // step before.
    EXPECT_EQ(s[1].output, KORVEL_PROFILE_OUTPUT_KEEP);
    EXPECT_DOUBLE_EQ(s[2].curr, 1);
    EXPECT_FALSE(s[2].currGiven);
    EXPECT_EQ(s[2].output, KORVEL_PROFILE_OUTPUT_OFF);
    EXPECT_TRUE(s[2].ramp);
    // Index 3 is one past the last step. The refusal is reported as an error in the second
    // parameter, the index.
    EXPECT_EQ(KORVEL_ProfileStepAt(profile.get(), 3, &s[0]), VI_ERROR_PARAMETER2);
}

// The first row has no step before it to take a voltage from, so its empty cell leaves voltSet
// false, while the current given beside it is set.
TEST(ProfileReading, FirstStepWithoutAValueKeepsTheSupplys) {
    ProfilePtr profile = load("duration,volt,curr\n1,,3\n1,4,\n");
    ASSERT_TRUE(profile);
    KORVEL_ProfileStep first{};
    ASSERT_EQ(KORVEL_ProfileStepAt(profile.get(), 0, &first), VI_SUCCESS);
    EXPECT_FALSE(first.voltSet);
    EXPECT_TRUE(first.currSet);
}

TEST(ProfileReading, RowsAreReadAsTheFileIs) {
    const ViConstString columns[] = {"duration", "volt", "output"};
    // The cells lie row by row, three to a row. The second row is "1", a null pointer and an empty
    // string, and both of the latter count as empty cells.
    const ViConstString cells[] = {"0.5", "3", "on", "1", nullptr, ""};
    KORVEL_Profile* raw = nullptr;
    KORVEL_ProfileRefusal refusal{};
    ASSERT_EQ(KORVEL_ProfileFromRows(3, columns, 2, cells, &raw, &refusal), VI_SUCCESS) << refusal.text;
    ProfilePtr profile(raw);
    KORVEL_ProfileStep second{};
    ASSERT_EQ(KORVEL_ProfileStepAt(profile.get(), 1, &second), VI_SUCCESS);
    EXPECT_DOUBLE_EQ(second.volt, 3);
    // The column names come separately here, so lines count the rows from 1, with no header line
    // among them.
    EXPECT_EQ(second.line, 2);

    // raw still holds the address of the profile that ProfilePtr owns. The null check after the
    // call therefore shows that a refusal overwrites the out pointer, and nothing is freed twice.
    const ViConstString bad[] = {"0.5", "3", "maybe"};
    EXPECT_EQ(KORVEL_ProfileFromRows(3, columns, 1, bad, &raw, &refusal), KORVEL_ERROR_PROFILE_REFUSED);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(refusal.line, 1);
    EXPECT_STREQ(refusal.column, "output");
}

// An input with the place its refusal must name. line is 0 when the refusal concerns the text as a
// whole, and column is empty when no column is to blame. text is a std::string because one case
// holds a NUL byte.
struct BadProfile {
    const char* name;
    std::string text;
    int line;
    const char* column;
};

TEST(ProfileReading, RefusalsNameTheLineAndTheColumn) {
    const BadProfile cases[] = {
        {"unknown column", "# test\nduration,volt,currr\n1,2,3\n", 2, "currr"},
        {"column twice", "duration,volt,volt\n1,2,3\n", 1, "volt"},
        {"no duration column", "volt,curr\n1,2\n", 1, "duration"},
        {"neither volt nor curr", "duration,output\n1,on\n", 1, "volt"},
        {"NaN", "duration,volt\n1,2\n# next\n1,nan\n", 4, "volt"},
        {"infinity", "duration,curr\n1,inf\n", 2, "curr"},
        {"not a number", "duration,volt\n1,12V\n", 2, "volt"},
        {"negative level", "duration,volt\n1,-1\n", 2, "volt"},
        {"negative duration", "duration,volt\n-0.5,2\n", 2, "duration"},
        {"zero duration", "duration,volt\n0,2\n", 2, "duration"},
        {"duration beyond a week", "duration,volt\n1e9,2\n", 2, "duration"},
        {"empty duration", "duration,volt\n,2\n", 2, "duration"},
        {"bad output", "duration,volt,output\n1,2,maybe\n", 2, "output"},
        {"bad ramp", "duration,volt,ramp\n1,2,sometimes\n", 2, "ramp"},
        {"too many cells", "duration,volt\n1,2,3\n", 2, ""},
        {"empty file", "", 0, ""},
        {"comments only", "# nothing\n\n", 0, ""},
        {"no step", "duration,volt\n# none\n", 0, ""},
        {"NUL byte", std::string("duration,volt\n1,2\0\n", 19), 2, ""},
    };
    for (const BadProfile& c : cases) {
        SCOPED_TRACE(c.name);
        KORVEL_ProfileRefusal refusal{};
        ViStatus status = 0;
        ProfilePtr profile = load(c.text, &refusal, &status);
        EXPECT_EQ(status, KORVEL_ERROR_PROFILE_REFUSED);
        EXPECT_FALSE(profile);
        EXPECT_EQ(refusal.line, c.line) << refusal.text;
        EXPECT_STREQ(refusal.column, c.column) << refusal.text;
        if (c.line > 0) {
            EXPECT_NE(std::string(refusal.text).find("line " + std::to_string(c.line)), std::string::npos);
        }
    }
}

TEST(ProfileReading, AHugeFileIsRefusedBySizeWithoutBeingRead) {
    ScratchDir dir;
    const std::string path = dir.path() + "/huge.csv";
    // Sparse: a gigabyte that takes no room and would take long to read.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Sets the size to 1,073,741,824 bytes without writing any data. The off_t operand makes the
    // shift happen in the type ftruncate takes.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
    KORVEL_Profile* profile = nullptr;
    KORVEL_ProfileRefusal refusal{};
    EXPECT_EQ(KORVEL_ProfileReadFile(path.c_str(), &profile, &refusal), KORVEL_ERROR_PROFILE_REFUSED);
    EXPECT_EQ(profile, nullptr);
    EXPECT_EQ(refusal.line, 0);
    EXPECT_NE(std::string(refusal.text).find("larger than"), std::string::npos) << refusal.text;

    // A file that cannot be opened has its own error code, while one that opens but holds no
    // profile is refused like bad text.
    EXPECT_EQ(KORVEL_ProfileReadFile((dir.path() + "/absent.csv").c_str(), &profile, &refusal), KORVEL_ERROR_FILE_OPEN);
    EXPECT_EQ(KORVEL_ProfileReadFile(dir.file("empty.csv", "").c_str(), &profile, &refusal),
              KORVEL_ERROR_PROFILE_REFUSED);
    EXPECT_EQ(KORVEL_ProfileReadFile(dir.file("good.csv", "duration,volt\n1,2\n").c_str(), &profile, &refusal),
              VI_SUCCESS);
    // Of the four reads only the last succeeds, so there is one profile to free.
    KORVEL_ProfileFree(profile);
}

// ---- Runs on the supply ----

// Lets the test act between two steps: the run waits in its step callback
// for step `at` until the test lets it go on.
class StepGate {
public:
    // Step indexes start at 0, so the default of -1 matches no step: such a gate records events
    // and holds nothing up.
    explicit StepGate(int at = -1) : at_(at) {}

    // Static, so that it can serve as the driver's plain function callback. self is the gate that
    // was passed to KORVEL_SequenceStart along with it.
    static void onStep(const KORVEL_SequenceStepEvent* event, void* self) {
        static_cast<StepGate*>(self)->reached(*event);
    }
    // Returns at once if the step has been reached already, since the predicate looks at the
    // stored count and does not depend on catching the notification.
    void waitFor(int index) {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return reached_ > index; }));
    }
    // The flag stays set, so a release that comes before the run reaches step at_ still lets it
    // through.
    void release() {
        std::lock_guard<std::mutex> guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Copies under the lock, so the caller can read the list while the run goes on adding to it.
    std::vector<KORVEL_SequenceStepEvent> events() {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }

private:
    // The event is stored and announced before the wait, otherwise waitFor(at_) would sleep on
    // while the run is held here. wait_for gives up the mutex while it blocks, which is what lets
    // waitFor, events and release in. Without a release the run goes on after 30 seconds.
    void reached(const KORVEL_SequenceStepEvent& event) {
        std::unique_lock<std::mutex> lock(mutex_);
        events_.push_back(event);
        // One more than the index, so that 0 can mean that no step has been reached: step 0 stores
        // 1, and waitFor(0) tests 1 > 0.
        reached_ = event.index + 1;
        changed_.notify_all();
        if (event.index == at_) changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
    }

    const int at_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int reached_ = 0;
    bool released_ = false;
    std::vector<KORVEL_SequenceStepEvent> events_;
};

class SequenceRunTest : public ::testing::Test {
protected:
    SequenceRunTest() : session_(Link::Lan) {}

    void SetUp() override {
        ASSERT_EQ(session_.openStatus(), VI_SUCCESS);
        // The run reads one error entry per step: give it the time a loaded
        // machine needs.
        viSetAttribute(vi(), VI_ATTR_TMO_VALUE, 5000);
        // Drops what opening the session sent, so that a test's log starts with the lines of its
        // run.
        sim().clearLog();
    }

    ViSession vi() const { return session_.vi(); }
    simtest::Sim& sim() { return session_.sim(); }

    // Passes the profile to the driver and frees it on return, when the run may still be going, so
    // the tests rely on a run that does not need its profile after the start. A null gate means no
    // step callback.
    RunPtr start(const std::string& text, ViInt32 repeat, bool hold, StepGate* gate, ViStatus expected = VI_SUCCESS) {
        ProfilePtr profile = load(text);
        EXPECT_TRUE(profile);
        if (!profile) return nullptr;
        KORVEL_SequenceRun* run = nullptr;
        KORVEL_ProfileRefusal refusal{};
        EXPECT_EQ(KORVEL_SequenceStart(vi(), profile.get(), repeat, hold ? VI_TRUE : VI_FALSE,
                                       gate != nullptr ? StepGate::onStep : nullptr, gate, &run, &refusal),
                  expected)
            << refusal.text;
        return RunPtr(run);
    }

    KORVEL_SequenceOutcome finish(KORVEL_SequenceRun* run) {
        KORVEL_SequenceOutcome outcome{};
        // The status expected here is that of the wait. How the run ended is in outcome.state, so
        // a run that lost its link also passes this check.
        EXPECT_EQ(KORVEL_SequenceWait(run, 60000, &outcome), VI_SUCCESS);
        return outcome;
    }

    // Waits until the last records the supply received are these.
    void waitForRecords(const std::vector<std::string>& tail) {
        // Asks for one record more on each pass and compares the end of what came. Starting at the
        // tail's own length, and requiring at least count records, keeps the subtraction from
        // end() within the vector.
        for (std::size_t count = tail.size(); count < 1000; ++count) {
            const std::vector<std::string> records = bare(sim().log(count));
            ASSERT_GE(records.size(), count) << "the run sent too little";
            if (std::equal(tail.begin(), tail.end(), records.end() - tail.size())) return;
        }
        FAIL() << "the records never came";
    }

    // The settings lines the supply received, in order, without the reads.
    std::vector<std::string> settingLines() {
        // A line with a '?' anywhere is taken for a read, which leaves out the SYSTEM:ERROR? that
        // follows each step.
        std::vector<std::string> out;
        for (const std::string& line : bare(sim().log()))
            if (line.find('?') == std::string::npos) out.push_back(line);
        return out;
    }

    SimSession session_;
};

TEST_F(SequenceRunTest, LinesReachTheSupplyInOrderAtTheirSteps) {
    sim().control("SOURCE:CURRENT 3");
    sim().control("SOURCE:VOLTAGE 1");
    // Cleared after the starting levels are in place, so that the recorded points begin with the
    // run's first change and not with this set-up.
    sim().control("SIM:PROFILE:CLEAR");
    StepGate gate;
    // Step 2 lowers the current and raises the voltage, step 3 raises the
    // current and lowers the voltage, step 4 switches off and lowers both.
    RunPtr run = start(
        "duration,volt,curr,output\n"
        "0.05,2,,on\n"
        "0.05,10,1,\n"
        "0.05,4,5,\n"
        "0.05,0,0,off\n",
        1, false, &gate);
    ASSERT_TRUE(run);
    const KORVEL_SequenceOutcome outcome = finish(run.get());
    EXPECT_EQ(outcome.state, KORVEL_SEQUENCE_COMPLETED);
    EXPECT_EQ(outcome.stepsStarted, 4);
    EXPECT_EQ(outcome.endedAtStep, -1);
    // The output is off at the end because the last row says so. outputOff tells whether the run
    // switched it off on its own account, as it does after a stop.
    EXPECT_FALSE(outcome.outputOff);

    // The reads before the first setting are the check's, and each step's
    // lines are followed by one read of the error queue.
    const std::vector<std::string> all = bare(sim().log());
    ASSERT_FALSE(all.empty());
    std::vector<std::string> afterCheck;
    // Turns true at the first line without a '?' and stays true, so the reads between the steps
    // are kept and only the leading ones are dropped.
    bool setting = false;
    for (const std::string& line : all) {
        setting = setting || line.find('?') == std::string::npos;
        if (setting) afterCheck.push_back(line);
    }
    // A level that falls is sent before one that rises, so step 2 starts with the current and step
    // 3 with the voltage. Switching on comes after the levels, switching off before them.
    EXPECT_THAT(afterCheck,
                ElementsAre("SOURCE:VOLTAGE 2.000000", "OUTPUT:STATE 1", "SYSTEM:ERROR?", "SOURCE:CURRENT 1.000000",
                            "SOURCE:VOLTAGE 10.000000", "SYSTEM:ERROR?", "SOURCE:VOLTAGE 4.000000",
                            "SOURCE:CURRENT 5.000000", "SYSTEM:ERROR?", "OUTPUT:STATE 0", "SOURCE:CURRENT 0.000000",
                            "SOURCE:VOLTAGE 0.000000", "SYSTEM:ERROR?"));
    EXPECT_EQ(sim().stateValue("volts"), "0");
    EXPECT_EQ(sim().stateValue("output"), "0");
    EXPECT_EQ(gate.events().size(), 4u);

    // The levels the supply held (volts, amps, output), one point per
    // change: no setting ever went past the larger of its old and new value.
    std::vector<std::string> points;
    std::stringstream profile(sim().control("SIM:PROFILE?"));
    // Cuts each line after its first space. A line without a space stays whole, because npos + 1
    // is 0.
    for (std::string point; std::getline(profile, point);) points.push_back(point.substr(point.find(' ') + 1));
    ASSERT_FALSE(points.empty());
    points.erase(points.begin());  // the count
    // Nine setting lines give nine points from a start of 1 V and 3 A. In the opposite order step
    // 2 would pass through "10 3 1" and step 3 through "10 5 1", levels that no row asks for.
    EXPECT_THAT(points, ElementsAre("2 3 0", "2 3 1", "2 1 1", "10 1 1", "4 1 1", "4 5 1", "4 5 0", "4 0 0", "0 0 0"));
}

TEST_F(SequenceRunTest, PlannedStartsAreExactSumsOfDurationsAndNoStepStartsEarly) {
    std::string text = "duration,volt\n";
    // The levels go round 0 to 4, and row 19 ends on 4 before the repetition starts again at 0.
    // Neighbouring steps therefore always differ in voltage, which gives the 40 setting lines
    // counted at the end.
    for (int i = 0; i < 20; ++i) text += "0.05," + std::to_string(i % 5) + "\n";
    StepGate gate;
    RunPtr run = start(text, 2, false, &gate);
    ASSERT_TRUE(run);
    const KORVEL_SequenceOutcome outcome = finish(run.get());
    ASSERT_EQ(outcome.state, KORVEL_SEQUENCE_COMPLETED);
    ASSERT_EQ(outcome.stepTotal, 40);
    const std::vector<KORVEL_SequenceStepEvent> events = gate.events();
    ASSERT_EQ(events.size(), 40u);
    for (ViInt32 k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        ViInt64 planned = -1, actual = -1;
        ASSERT_EQ(KORVEL_SequenceStepTimes(run.get(), k, &planned, &actual), VI_SUCCESS);
        // Step k is due k durations after the start, never after the step
        // before it actually began: lateness cannot add up.
        EXPECT_EQ(planned, ViInt64{k} * 50000000);
        // Has no upper bound, so a slow machine may start a step late without failing the test,
        // but a step that starts early does fail it.
        EXPECT_GE(actual, planned);
        EXPECT_EQ(events[k].index, k);
        // index counts through the whole run, step within the profile. Index 30 is step 10 of
        // repetition 1, planned at 1,500,000,000 ns.
        EXPECT_EQ(events[k].step, k % 20);
        EXPECT_EQ(events[k].repetition, k / 20);
        EXPECT_EQ(events[k].plannedNs, planned);
        EXPECT_EQ(events[k].actualNs, actual);
    }
    ViInt64 planned = 0, actual = 0;
    EXPECT_EQ(KORVEL_SequenceStepTimes(run.get(), 40, &planned, &actual), VI_ERROR_PARAMETER2);
    EXPECT_EQ(settingLines().size(), 40u);
}

TEST_F(SequenceRunTest, ARampMovesTheVoltageUpToItsValue) {
    sim().control("SOURCE:VOLTAGE 2");
    RunPtr run = start("duration,volt,ramp\n0.3,12,yes\n", 1, false, nullptr);
    ASSERT_TRUE(run);
    ASSERT_EQ(finish(run.get()).state, KORVEL_SEQUENCE_COMPLETED);
    const std::vector<std::string> lines = settingLines();
    // A single line would be a plain jump to 12 V. How many lines lie between depends on timing,
    // so the loop checks only that they do not fall back or overshoot.
    ASSERT_GE(lines.size(), 2u);
    double last = 2;
    for (const std::string& line : lines) {
        ASSERT_EQ(line.rfind("SOURCE:VOLTAGE ", 0), 0u) << line;
        // 15 is the length of "SOURCE:VOLTAGE ", whose presence the line above has just checked.
        const double v = std::strtod(line.c_str() + 15, nullptr);
        EXPECT_GE(v, last) << line;
        EXPECT_LE(v, 12) << line;
        last = v;
    }
    EXPECT_EQ(lines.back(), "SOURCE:VOLTAGE 12.000000");
}

TEST_F(SequenceRunTest, ValuesOutsideTheSupplysRangesAreRefusedAndNothingIsSent) {
    // Lines sent through control() do not show up in the log, which is why the closing check for
    // no settings at all can hold despite these.
    sim().control("SOURCE:VOLTAGE:LIMIT 50");
    sim().control("SOURCE:VOLTAGE:PROTECTION 40");
    sim().control("SOURCE:CURRENT:LIMIT 20");
    const BadProfile cases[] = {
        {"over the rating", "duration,curr\n1,1\n1,151\n", 3, "curr"},
        {"over the soft limit", "duration,volt,curr\n1,1,1\n# more\n1,1,25\n", 4, "curr"},
        {"over the voltage soft limit", "duration,volt\n1,60\n", 2, "volt"},
        {"over the protection", "duration,volt\n1,45\n", 2, "volt"},
    };
    for (const BadProfile& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading a profile involves no session, so these all load. Their values are measured
        // against the supply's ranges only by the check and by the start, which must both name the
        // same place.
        ProfilePtr profile = load(c.text);
        ASSERT_TRUE(profile);
        KORVEL_ProfileRefusal refusal{};
        KORVEL_SequenceRun* run = nullptr;
        EXPECT_EQ(KORVEL_ProfileCheck(vi(), profile.get(), &refusal), KORVEL_ERROR_PROFILE_REFUSED);
        EXPECT_EQ(refusal.line, c.line) << refusal.text;
        EXPECT_STREQ(refusal.column, c.column);
        EXPECT_EQ(KORVEL_SequenceStart(vi(), profile.get(), 1, VI_FALSE, nullptr, nullptr, &run, &refusal),
                  KORVEL_ERROR_PROFILE_REFUSED);
        EXPECT_EQ(run, nullptr);
        EXPECT_EQ(refusal.line, c.line) << refusal.text;
        EXPECT_STREQ(refusal.column, c.column);
    }
    // Only the reads of the check reached the supply.
    EXPECT_THAT(settingLines(), ElementsAre());
}

TEST_F(SequenceRunTest, StopSwitchesTheOutputOffUnlessTheRunHolds) {
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "hold" : "no hold");
        // Both passes use the same supply, and the one before may have left the output in either
        // state.
        sim().control("OUTPUT:STATE 0");
        StepGate gate(1);
        RunPtr run = start("duration,volt,output\n0.05,3,on\n60,7,\n60,9,\n", 1, hold, &gate);
        ASSERT_TRUE(run);
        gate.waitFor(1);
        // The run is held in its callback at this point, so the stop has to return without waiting
        // for the run to end; the release comes after it. Step 1 lasts 60 s, so it is the stop and
        // not the schedule that ends the run.
        EXPECT_EQ(KORVEL_SequenceStop(run.get()), VI_SUCCESS);
        gate.release();
        const KORVEL_SequenceOutcome outcome = finish(run.get());
        EXPECT_EQ(outcome.state, KORVEL_SEQUENCE_STOPPED);
        EXPECT_EQ(outcome.endedAtStep, 1);
        EXPECT_EQ(outcome.stepsStarted, 2);
        EXPECT_EQ(outcome.outputOff != VI_FALSE, !hold);
        EXPECT_EQ(sim().stateValue("output"), hold ? "1" : "0");
        EXPECT_EQ(sim().stateValue("volts"), "7");
        ViInt64 planned = 0, actual = 0;
        // Step 2 was planned but not started: the query succeeds and gives -1 as its actual time.
        ASSERT_EQ(KORVEL_SequenceStepTimes(run.get(), 2, &planned, &actual), VI_SUCCESS);
        EXPECT_EQ(actual, -1);
    }
}

TEST_F(SequenceRunTest, StopEndsAnExchangeThatIsStillWaiting) {
    // The step's error read gets no answer: only viTerminate ends it before
    // the session's timeout, which would make the run's end a lost link.
    viSetAttribute(vi(), VI_ATTR_TMO_VALUE, 50000);
    // The profile has no output column, so the output is switched on here to let the final check
    // show that the stop switched it off.
    sim().control("OUTPUT:STATE 1");
    // Step 0 sends nothing; step 1's error entry never comes.
    StepGate gate(0);
    RunPtr run = start("duration,volt\n0.05,\n60,5\n", 1, false, &gate);
    ASSERT_TRUE(run);
    gate.waitFor(0);
    // Set only once the run is held at step 0, so the reads of the start's own check are still
    // answered and step 1's is left waiting.
    sim().fault("SILENT MATCH SYSTEM:ERROR");
    gate.release();
    // Makes sure the read has reached the supply, so that the stop meets an exchange under way and
    // not the pause between steps.
    waitForRecords({"SOURCE:VOLTAGE 5.000000", "SYSTEM:ERROR?"});
    KORVEL_SequenceOutcome outcome{};
    EXPECT_EQ(KORVEL_SequenceOutcomeQuery(run.get(), &outcome), VI_SUCCESS);
    EXPECT_EQ(outcome.state, KORVEL_SEQUENCE_RUNNING);
    EXPECT_EQ(KORVEL_SequenceStop(run.get()), VI_SUCCESS);
    outcome = finish(run.get());
    EXPECT_EQ(outcome.state, KORVEL_SEQUENCE_STOPPED);
    EXPECT_EQ(outcome.endedAtStep, 1);
    EXPECT_TRUE(outcome.outputOff);
    sim().fault("NONE");
    EXPECT_EQ(sim().stateValue("output"), "0");
}

TEST_F(SequenceRunTest, ALostLinkEndsTheRunAtItsStepAndSendsNothingMore) {
    StepGate gate(0);
    RunPtr run = start("duration,volt,output\n0.05,3,on\n0.05,4,\n0.05,5,\n", 1, false, &gate);
    ASSERT_TRUE(run);
    gate.waitFor(0);
    // Step 0's exchange is over when its callback runs, so the loss is first met by step 1. That
    // step counts as started although its setting fails.
    sim().kill();
    gate.release();
    const KORVEL_SequenceOutcome outcome = finish(run.get());
    EXPECT_EQ(outcome.state, KORVEL_SEQUENCE_LINK_LOST);
    EXPECT_EQ(outcome.endedAtStep, 1);
    EXPECT_EQ(outcome.stepsStarted, 2);
    EXPECT_LT(outcome.status, 0);
    EXPECT_FALSE(outcome.outputOff);
    // Success here does not mean that the output went off. With outputOff false it means that no
    // off command was tried over the dead link.
    EXPECT_EQ(outcome.offStatus, VI_SUCCESS);
}

TEST_F(SequenceRunTest, AnInstrumentErrorEndsTheRunWithTheQueueEntry) {
    // An entry from before the run is not the run's.
    sim().control("SOURCE:VOLTAGE 500");
    StepGate gate(0);
    // 30 V passes the start's check because the soft limit is lowered only while the run is held
    // at step 0.
    RunPtr run = start("duration,volt,output\n0.05,3,on\n0.05,30,\n60,5,\n", 1, false, &gate);
    ASSERT_TRUE(run);
    gate.waitFor(0);
    // The soft limit drops after the check: the supply refuses step 1.
    sim().control("SOURCE:VOLTAGE:LIMIT 20");
    gate.release();
    const KORVEL_SequenceOutcome outcome = finish(run.get());
    EXPECT_EQ(outcome.state, KORVEL_SEQUENCE_INSTRUMENT_ERROR);
    EXPECT_EQ(outcome.endedAtStep, 1);
    EXPECT_EQ(outcome.errorCode, -222);
    EXPECT_STRNE(outcome.errorText, "");
    EXPECT_TRUE(outcome.outputOff);
    EXPECT_EQ(sim().stateValue("output"), "0");
    // The refused 30 V changed nothing, so the level is still that of step 0.
    EXPECT_EQ(sim().stateValue("volts"), "3");
}

TEST_F(SequenceRunTest, RefusesARepeatOutsideItsBounds) {
    ProfilePtr profile = load("duration,volt\n1,1\n1,2\n");
    ASSERT_TRUE(profile);
    KORVEL_SequenceRun* run = nullptr;
    // The last value is within reach of the step cap alone: the profile has two steps, so half the
    // cap plus one repetitions come to more steps than a run may have.
    for (const ViInt32 repeat : {0, -1, KORVEL_SEQUENCE_MAX_REPEAT + 1, KORVEL_SEQUENCE_MAX_RUN_STEPS / 2 + 1}) {
        EXPECT_EQ(KORVEL_SequenceStart(vi(), profile.get(), repeat, VI_FALSE, nullptr, nullptr, &run, nullptr),
                  VI_ERROR_PARAMETER3);
        EXPECT_EQ(run, nullptr);
    }
    // Looks at the whole log, reads included: a bad repeat is refused before the check asks the
    // supply anything.
    EXPECT_THAT(bare(sim().log()), ElementsAre());
}

}  // namespace
