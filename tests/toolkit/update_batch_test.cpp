// Updates in one go: the writes (values, attributes) the program's thread
// makes between TkBeginUpdates and TkEndUpdates reach the window in one
// hand-over, in the order made; a read among them sees every write before it; a write that
// fails there says so. Without a program thread nothing changes.
#include "fixture.h"

#include <string>
#include <vector>

namespace {

// Makes writes on the sample program's thread through runOnProgram, then checks from the test's
// own thread what reached the controls. The lambdas leave their results in captured locals, so the
// tests rely on runOnProgram returning only once the lambda is done. Batching shows in the
// difference between two handOvers() counts, and failures of collected writes show on standard
// error. The last fixture starts no program thread and expects the same calls to act at once.
class UpdateBatch : public SampleProgramTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        // A fatal failure inside startSampleProgram would only leave that function. The macro
        // makes it end SetUp too, and googletest then skips the test body.
        ASSERT_NO_FATAL_FAILURE(startSampleProgram());
    }

    std::string text(int control) {
        char buffer[64] = "";
        GetCtrlValText(panel_, control, buffer, sizeof buffer);
        return buffer;
    }
};

TEST_F(UpdateBatch, ABurstOfWritesIsOneHandOverInTheOrderMade) {
    std::vector<int> results;
    // No call here is expected to return -99, so it would still stand if the lambda had not run.
    int end = -99;
    unsigned long afterInnerEnd = 0, afterOuterEnd = 0;
    tk_test::runOnProgram([&] {
        // The count may already be above zero, so the test works with differences from this value.
        const unsigned long before = tk_test::handOvers();
        TkBeginUpdates();
        results.push_back(SetCtrlVal(panel_, sample::Real, 2.0));
        results.push_back(ResetTextBox(panel_, sample::Text, "first"));
        results.push_back(SetCtrlAttribute(panel_, sample::Integer, ATTR_DIMMED, 1));
        TkBeginUpdates();  // a nested pair sends nothing of its own
        results.push_back(SetCtrlVal(panel_, sample::Real, 3.0));
        results.push_back(ResetTextBox(panel_, sample::Text, "second"));
        // The inner end is recorded among the writes: six writes and this call make the seven
        // zeros expected below.
        results.push_back(TkEndUpdates());
        afterInnerEnd = tk_test::handOvers() - before;
        results.push_back(SetCtrlVal(panel_, sample::Integer, 7));
        end = TkEndUpdates();
        afterOuterEnd = tk_test::handOvers() - before;
    });
    EXPECT_EQ(results, std::vector<int>(7, 0));
    EXPECT_EQ(end, 0);
    EXPECT_EQ(afterInnerEnd, 0u) << "nothing sent before the outermost end";
    EXPECT_EQ(afterOuterEnd, 1u) << "six writes, one hand-over";
    double real = 0;
    int integer = 0;
    GetCtrlVal(panel_, sample::Real, &real);
    GetCtrlVal(panel_, sample::Integer, &integer);
    EXPECT_DOUBLE_EQ(real, 3.0) << "the later write wins";
    EXPECT_EQ(text(sample::Text), "second");
    EXPECT_EQ(integer, 7);
    // The control was dimmed before 7 was written to it, and both must hold: dimming does not keep
    // the program's writes out.
    int dimmed = 0;
    GetCtrlAttribute(panel_, sample::Integer, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
}

TEST_F(UpdateBatch, AReadSeesTheWritesBeforeItAndAFailedWriteSaysSo) {
    double read = 0;
    int dimmedRead = 0, badAttribute = -99;
    int badControl = -99, wrongKind = -99, end = -99;
    // The capture has to span the whole batch, because a collected write reports its failure there
    // and not through its return value.
    testing::internal::CaptureStderr();
    tk_test::runOnProgram([&] {
        TkBeginUpdates();
        SetCtrlVal(panel_, sample::Real, 4.0);
        // The batch is still open, so 4.0 can come back only if the read takes the pending write
        // into account.
        GetCtrlVal(panel_, sample::Real, &read);
        SetCtrlAttribute(panel_, sample::Real, ATTR_DIMMED, 1);
        GetCtrlAttribute(panel_, sample::Real, ATTR_DIMMED, &dimmedRead);
        badAttribute = SetCtrlAttribute(panel_, sample::Real, -1, 1);
        badControl = SetCtrlVal(panel_, 999, 1.0);
        wrongKind = ResetTextBox(panel_, sample::Real, "not a number box");
        SetCtrlVal(panel_, sample::Integer, 9);
        end = TkEndUpdates();
    });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(read, 4.0);
    EXPECT_EQ(dimmedRead, 1);
    EXPECT_EQ(badAttribute, 0) << "collected, not yet checked";
    EXPECT_NE(said.find("failed: error " + std::to_string(TK_ERR_BAD_ATTRIBUTE)), std::string::npos) << said;
    EXPECT_EQ(badControl, 0) << "collected, not yet checked";
    EXPECT_EQ(wrongKind, 0);
    // The end returns 0 although three writes of the batch failed; the captured text tells of them
    // instead.
    EXPECT_EQ(end, 0);
    EXPECT_NE(said.find("failed: error " + std::to_string(TK_ERR_BAD_CONTROL)), std::string::npos) << said;
    EXPECT_NE(said.find("failed: error " + std::to_string(TK_ERR_WRONG_KIND)), std::string::npos) << said;
    int integer = 0;
    GetCtrlVal(panel_, sample::Integer, &integer);
    EXPECT_EQ(integer, 9) << "the writes after a failed one still happen";
}

// Tools and single-threaded tests call from the window's own thread.
class UpdatesOnOneThread : public ToolkitTest {};

TEST_F(UpdatesOnOneThread, WritesHappenAtOnceAndSayHowTheyWent) {
    const int panel = loadSample();
    ASSERT_GT(panel, 0);
    TkBeginUpdates();
    // The same write returned 0 inside a batch on the program's thread. Here the error comes back
    // at once, and the 5.0 below is readable before TkEndUpdates.
    EXPECT_EQ(SetCtrlVal(panel, 999, 1.0), TK_ERR_BAD_CONTROL);
    EXPECT_EQ(SetCtrlVal(panel, sample::Real, 5.0), 0);
    double real = 0;
    GetCtrlVal(panel, sample::Real, &real);
    EXPECT_DOUBLE_EQ(real, 5.0);
    EXPECT_EQ(TkEndUpdates(), 0);
}

}  // namespace
