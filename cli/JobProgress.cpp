/*
 * Keeps the count of a job's pairs and turns it into the lines shown to the user. A pair enters
 * the running map when it starts, gathers rows there, and leaves it as done, failed or stopped;
 * the texts are built from that map and the counters. Nothing here locks, so callers on several
 * threads have to take turns.
 */
#include "JobProgress.h"

#include "ErrorText.h"
#include "Messages.h"

namespace stereomend {

JobProgress::JobProgress(int pairsToCompute, Clock::time_point started)
    : pairsToCompute_(pairsToCompute), started_(started) {}

void JobProgress::PairStarted(int number, int height) { running_.insert_or_assign(number, RunProgress(height)); }

bool JobProgress::RowDone(int number, int row, Clock::time_point now) {
    const auto pair = running_.find(number);
    // A row reported for a pair that has not started or has already ended is ignored.
    if (pair == running_.end())
        return false;
    pair->second.RowDone(row, now);
    // The row is counted before this check, so rows that trigger no refresh still appear in the
    // next line. One time of last showing serves all pairs, which limits the job as a whole.
    if (now - lastShown_ < RunProgress::kRefreshInterval)
        return false;
    lastShown_ = now;
    return true;
}

void JobProgress::PairDone(int number) {
    running_.erase(number);
    ++done_;
}

void JobProgress::PairFailed(int number) {
    running_.erase(number);
    ++failed_;
}

void JobProgress::PairStopped(int number) { running_.erase(number); }

std::string JobProgress::RunningText(Clock::time_point now) const {
    if (running_.empty())
        return "";
    // The map is ordered by number, so its first element is the lowest-numbered running pair.
    const auto& [number, earliest] = *running_.begin();
    // Pairs take about equally long, so the time per pair so far carries on.
    double pairsComputed = done_ + failed_;
    // Running pairs count by the fraction of their rows done; a pair with no rows to search is
    // passed over, which avoids dividing by zero.
    for (const auto& [other, progress] : running_)
        if (progress.SearchedRows() > 0)
            pairsComputed += static_cast<double>(progress.RowsDone()) / progress.SearchedRows();
    if (pairsComputed <= 0)
        return FilledText(kJobRunning, number, pairsToCompute_, earliest.RowsDone(), earliest.SearchedRows());
    const std::chrono::duration<double> elapsed = now - started_;
    // With 16 pairs, 3 ended and one half done after 70 s, 3.5 pairs are computed and 12.5 remain:
    // 70 * 12.5 / 3.5 = 250 s left.
    const auto left = elapsed * ((pairsToCompute_ - pairsComputed) / pairsComputed);
    return FilledText(kJobRunningWithTimeLeft, number, pairsToCompute_, earliest.RowsDone(), earliest.SearchedRows(),
                      DurationText(left).c_str());
}

std::string JobProgress::DoneLine(int number, const std::string& output, std::chrono::duration<double> took) const {
    return FilledText(kJobPairDone, number, pairsToCompute_, output.c_str(), DurationText(took).c_str());
}

std::string JobProgress::FailedLine(int number, const std::string& output, const std::string& reason) const {
    return FilledText(kJobPairFailed, number, pairsToCompute_, output.c_str(), reason.c_str());
}

std::string JobProgress::SkippedLine(const std::string& file, const std::string& reason) {
    return FilledText(kJobPairSkipped, file.c_str(), reason.c_str());
}

std::string JobProgress::SummaryText(Clock::time_point now, bool stopped) const {
    const std::string took = DurationText(now - started_);
    if (stopped)
        return FilledText(kJobStopped, done_ + failed_, pairsToCompute_, done_, failed_, skipped_, took.c_str());
    return FilledText(kJobSummary, done_, failed_, skipped_, took.c_str());
}

}  // namespace stereomend
