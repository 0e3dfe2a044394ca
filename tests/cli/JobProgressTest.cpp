#include <gtest/gtest.h>

#include "BatchOptions.h"
#include "ErrorText.h"
#include "JobMemory.h"
#include "JobProgress.h"
#include "Messages.h"

namespace stereomend {
namespace {

using Clock = JobProgress::Clock;
using std::chrono::seconds;

// Pictures 80 rows high: the search covers rows 16 to 63, 48 rows.
constexpr int kHeight = 80;

TEST(JobProgress, TimeLeftIsForTheWholeJobFromThePairsSoFar) {
    const Clock::time_point start{};
    JobProgress progress(4, start);
    progress.PairStarted(1, kHeight);
    EXPECT_EQ(progress.RunningText(start), "Pair 1 of 4: row 0 of 48");
    progress.RowDone(1, 63, start + seconds(10));
    progress.PairDone(1);
    progress.PairStarted(2, kHeight);
    progress.RowDone(2, 16 + 23, start + seconds(15));  // half of pair 2
    // 1.5 pairs in 15 s: the 2.5 left take 25 s.
    EXPECT_EQ(progress.RunningText(start + seconds(15)), "Pair 2 of 4: row 24 of 48, about 25 s left");
    // A failed pair counts as computed; the earliest of those running is shown.
    progress.PairFailed(2);
    progress.PairStarted(4, kHeight);
    progress.PairStarted(3, kHeight);
    progress.RowDone(4, 63, start + seconds(20));
    EXPECT_EQ(progress.RunningText(start + seconds(20)), "Pair 3 of 4: row 0 of 48, about 6.7 s left");
}

TEST(JobProgress, SummarySaysWhatBecameOfEveryPairAndHowFarAStoppedJobCame) {
    const Clock::time_point start{};
    JobProgress progress(5, start);
    progress.Skipped();
    for (int number = 1; number <= 3; ++number)
        progress.PairStarted(number, kHeight);
    progress.PairDone(1);
    progress.PairFailed(2);
    progress.PairStopped(3);
    EXPECT_EQ(progress.SummaryText(start + seconds(190), false), "1 done, 1 failed, 1 skipped in 3 min 10 s");
    EXPECT_EQ(progress.SummaryText(start + seconds(62), true),
              "Stopped after 2 of 5 pairs: 1 done, 1 failed, 1 skipped in 1 min 02 s");
    EXPECT_EQ(progress.Failed(), 1);
}

TEST(JobProgress, LinesNameThePairsOutputAndTheReason) {
    JobProgress progress(16, Clock::time_point{});
    EXPECT_EQ(progress.DoneLine(3, "out/a.png", seconds(2)), "3 of 16 done: out/a.png (2.0 s)");
    EXPECT_EQ(progress.FailedLine(4, "out/b.png", "anaglyph b.jpg: Bitmap image is not valid."),
              "4 of 16 failed: out/b.png: anaglyph b.jpg: Bitmap image is not valid.");
    EXPECT_EQ(JobProgress::SkippedLine("out/c.png", kOutputExists), "skipped: out/c.png: it exists already");
}

std::string MemoryRefusal(int jobs, std::vector<std::int64_t> pixelCounts, std::int64_t available) {
    try {
        CheckJobsFitMemory(jobs, std::move(pixelCounts), kStandardRunBytesPerPixel, available);
    } catch (const UsageError& error) {
        return error.what();
    }
    return "";
}

TEST(JobMemory, RefusesMorePairsAtOnceThanFitIn80PercentOfTheMemory) {
    constexpr std::int64_t kGB = 1000000000;
    constexpr std::int64_t k100Megapixels = 100000000;  // 2.9 GB each at 29 bytes a pixel
    const struct {
        int jobs;
        std::vector<std::int64_t> pixelCounts;
        std::int64_t available;
        std::string refusal;
    } cases[] = {
        // Two take 5.8 GB of the 6.4 GB that are 80 % of 8 GB; three, 8.7 GB.
        {2, {k100Megapixels, k100Megapixels, k100Megapixels}, 8 * kGB, ""},
        {3,
         {k100Megapixels, k100Megapixels, k100Megapixels},
         8 * kGB,
         FilledText(kJobsNeedTooMuchMemory, 3, 8.7, 3, 100.0, 29, 8.0, 2)},
        // The largest pictures decide, wherever they stand in the job.
        {2,
         {1000000, k100Megapixels, 2000000, k100Megapixels},
         7 * kGB,
         FilledText(kJobsNeedTooMuchMemory, 2, 5.8, 2, 100.0, 29, 7.0, 1)},
        {2, {1000000, k100Megapixels, 2000000}, 4 * kGB, ""},
        // One pair at a time is what a single run does; more jobs than pairs
        // run only as many pairs.
        {1, {k100Megapixels}, 1 * kGB, ""},
        {4, {k100Megapixels}, 1 * kGB, ""},
        {4, {k100Megapixels, k100Megapixels}, 8 * kGB, ""},
        // Unknown available memory refuses nothing.
        {8, {k100Megapixels, k100Megapixels}, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryRefusal(c.jobs, c.pixelCounts, c.available), c.refusal) << "--jobs " << c.jobs;
}

}  // namespace
}  // namespace stereomend
