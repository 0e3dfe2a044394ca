#pragma once

#include <chrono>
#include <map>
#include <string>

#include "RunProgress.h"

namespace stereomend {

// What a job of many pairs says: while it runs, one line with the pair being
// computed, its rows and the time left for the whole job; a line for each
// pair as it ends; and a summary. Times are passed in, so that the texts
// follow from the figures alone. Pairs are numbered from 1 among those the
// job computes; skipped ones are only counted.
class JobProgress {
public:
    using Clock = std::chrono::steady_clock;

    JobProgress(int pairsToCompute, Clock::time_point started);

    void Skipped() { ++skipped_; }
    // Pair `number` starts; the search covers its rows between the margins.
    void PairStarted(int number, int height);
    // A row of pair `number` is complete. Gives true when the running line is
    // due to be shown again: at most every RunProgress::kRefreshInterval.
    bool RowDone(int number, int row, Clock::time_point now);
    // Pair `number` ended: done, failed, or stopped by the user (not counted).
    void PairDone(int number);
    void PairFailed(int number);
    void PairStopped(int number);

    int Failed() const { return failed_; }

    // "Pair 3 of 16: row 120 of 448, about 2 min 10 s left": the earliest
    // pair still running; the time left is that of the whole job, from the
    // time the pairs took so far.
    std::string RunningText(Clock::time_point now) const;
    // "3 of 16 done: out/a.png (2.1 s)".
    std::string DoneLine(int number, const std::string& output, std::chrono::duration<double> took) const;
    // "skipped: out/c.png: it exists already".
    static std::string SkippedLine(const std::string& file, const std::string& reason);
    // "4 of 16 failed: out/b.png: Cannot open file ...".
    std::string FailedLine(int number, const std::string& output, const std::string& reason) const;
    // "12 done, 1 failed, 3 skipped in 3 min 10 s", or when the user stopped
    // the job, "Stopped after 5 of 16 pairs: 4 done, 1 failed, 3 skipped in 1 min 02 s".
    std::string SummaryText(Clock::time_point now, bool stopped) const;

private:
    int pairsToCompute_;
    Clock::time_point started_;
    // The pairs being computed, by number.
    std::map<int, RunProgress> running_;
    int done_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
    Clock::time_point lastShown_{};
};

}  // namespace stereomend
