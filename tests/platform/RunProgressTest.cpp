#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "RunProgress.h"

namespace stereomend {
namespace {

using namespace std::chrono_literals;
using Clock = RunProgress::Clock;

struct DurationCase {
    std::chrono::duration<double> duration;
    const char* text;
};

class DurationTextTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTextTest, ReadsAsAPersonWouldSayIt) {
    EXPECT_EQ(DurationText(GetParam().duration), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(RunProgress, DurationTextTest,
                         ::testing::Values(DurationCase{0s, "0.0 s"}, DurationCase{3.24s, "3.2 s"},
                                           DurationCase{9.94s, "9.9 s"},
                                           // Tenths stop where "10.0 s" would begin.
                                           DurationCase{9.96s, "10 s"}, DurationCase{41.4s, "41 s"},
                                           DurationCase{59.4s, "59 s"}, DurationCase{59.6s, "1 min 00 s"},
                                           DurationCase{245s, "4 min 05 s"}, DurationCase{3599s, "59 min 59 s"},
                                           DurationCase{7620s, "2 h 07 min"}, DurationCase{-1s, "0.0 s"}));

// A picture 1110 rows high: the search covers rows 16 to 1093, 1078 rows.
class RunProgressTest : public ::testing::Test {
protected:
    RunProgressTest() : progress_(1110) { progress_.Started(start_); }

    const Clock::time_point start_ = Clock::time_point() + 1000s;
    RunProgress progress_;
};

TEST_F(RunProgressTest, RunningGivesRowsShareElapsedAndTimeLeft) {
    EXPECT_EQ(progress_.RunningText(start_), "Preparing the calculation...");
    // Half a second of upsampling, then 539 rows in 10 s: as long again for the rest.
    progress_.SearchStarted(start_ + 500ms);
    progress_.RowDone(16 + 538, start_ + 10500ms);
    EXPECT_EQ(progress_.RunningText(start_ + 10500ms), "Row 539 of 1078 (50 %), 11 s elapsed, about 10 s left");
}

// The first estimate waits for 2 % of the rows and for a second of search,
// whichever comes later: after 21 rows of 1078 or half a second it would say
// little (a run of 4 s once began with "about 4 min 00 s left").
struct EstimateCase {
    int rowsDone;
    std::chrono::milliseconds searching;
    const char* text;
};

class RunProgressEstimate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(RunProgressEstimate, AppearsAfterTwoPerCentOfTheRowsAndOneSecond) {
    const Clock::time_point start = Clock::time_point() + 1000s;
    RunProgress progress(1110);
    progress.Started(start);
    progress.SearchStarted(start);
    progress.RowDone(16 + GetParam().rowsDone - 1, start + GetParam().searching);
    EXPECT_EQ(progress.RunningText(start + GetParam().searching), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    RunProgress, RunProgressEstimate,
    ::testing::Values(EstimateCase{21, 5s, "Row 21 of 1078 (1 %), 5.0 s elapsed"},
                      EstimateCase{22, 5s, "Row 22 of 1078 (2 %), 5.0 s elapsed, about 4 min 00 s left"},
                      EstimateCase{539, 999ms, "Row 539 of 1078 (50 %), 1.0 s elapsed"},
                      EstimateCase{539, 1000ms, "Row 539 of 1078 (50 %), 1.0 s elapsed, about 1.0 s left"},
                      EstimateCase{1, 1000ms, "Row 1 of 1078 (0 %), 1.0 s elapsed"}));

// The rows left are those not yet done: with one row of 1093 left after
// 1077 s for 1092, about a second.
TEST(RunProgressTimeLeft, CountsOnlyTheRowsNotYetDone) {
    const Clock::time_point start = Clock::time_point() + 1000s;
    RunProgress progress(1125);
    progress.Started(start);
    progress.SearchStarted(start);
    progress.RowDone(16 + 1091, start + 1077s);
    EXPECT_EQ(progress.RunningText(start + 1077s), "Row 1092 of 1093 (99 %), 17 min 57 s elapsed, about 1.0 s left");
}

TEST_F(RunProgressTest, EndsWithTheDurationOrHowFarItCame) {
    progress_.SearchStarted(start_);
    progress_.RowDone(16 + 441, start_ + 2s);
    EXPECT_EQ(progress_.CancelledText(), "Cancelled after 41 % (row 442 of 1078)");
    progress_.RowDone(1093, start_ + 3s);
    EXPECT_EQ(progress_.DoneText(start_ + 3200ms), "Done in 3.2 s");
}

TEST_F(RunProgressTest, TextIsDueForTheFirstRowTheLastAndAFewTimesASecond) {
    progress_.SearchStarted(start_);
    EXPECT_TRUE(progress_.RowDone(16, start_ + 10ms));
    EXPECT_FALSE(progress_.RowDone(17, start_ + 20ms));
    EXPECT_FALSE(progress_.RowDone(18, start_ + 259ms));
    EXPECT_TRUE(progress_.RowDone(19, start_ + 260ms));
    EXPECT_FALSE(progress_.RowDone(20, start_ + 300ms));
    EXPECT_TRUE(progress_.RowDone(1093, start_ + 310ms));
}

TEST_F(RunProgressTest, StartingAgainCountsFromThere) {
    // The time a user takes to answer a warning is not the run's.
    progress_.Started(start_ + 60s);
    progress_.SearchStarted(start_ + 60s);
    progress_.RowDone(1093, start_ + 62s);
    EXPECT_EQ(progress_.DoneText(start_ + 62s), "Done in 2.0 s");
}

TEST(RunProgress, APictureWithNoSearchedRowsIsDoneAtOnce) {
    RunProgress progress(20);
    EXPECT_EQ(progress.SearchedRows(), 0);
    EXPECT_EQ(progress.Percent(), 100);
}

}  // namespace
}  // namespace stereomend
