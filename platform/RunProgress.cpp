/*
 * Turns the count of finished rows and the passing of time into status texts. Started and
 * SearchStarted set two time marks, RowDone updates the count and tells whether to show it, and
 * the text methods only read that state. SearchStarted has to come after Started, which resets
 * both marks.
 */
#include "RunProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FilledText.h"
#include "MatchWindow.h"
#include "Messages.h"

namespace stereomend {
std::string DurationText(std::chrono::duration<double> duration) {
    const double seconds = std::max(0.0, duration.count());
    // From 9.95 on, one decimal would round to 10.0, so 9.96 goes on to the whole seconds and
    // counts as 10.
    if (seconds < 9.95)
        return FilledText(kDurationTenths, seconds);
    const long long whole = std::llround(seconds);
    if (whole < 60)
        return FilledText(kDurationSeconds, static_cast<int>(whole));
    if (whole < 3600)
        return FilledText(kDurationMinutes, static_cast<int>(whole / 60), static_cast<int>(whole % 60));
    // Rounding to minutes before splitting off the hours keeps 60 minutes from appearing: 7199 s
    // gives 120 minutes, so 2 h 0 min.
    const long long minutes = (whole + 30) / 60;
    return FilledText(kDurationHours, static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
}

RunProgress::RunProgress(int height)
    : firstRow_(kSearchMargin), searchedRows_(std::max(0, height - 2 * kSearchMargin)) {}

void RunProgress::Started(Clock::time_point now) {
    started_ = now;
    searchStarted_ = now;
}

void RunProgress::SearchStarted(Clock::time_point now) { searchStarted_ = now; }

bool RunProgress::RowDone(int row, Clock::time_point now) {
    // The count comes from the row's position, not from the number of calls, so a lower row
    // reported later would lower it. Rows in the margins clamp to 0 or to the full count.
    rowsDone_ = std::clamp(row - firstRow_ + 1, 0, searchedRows_);
    const bool due = !shownOnce_ || rowsDone_ == searchedRows_ || now - lastShown_ >= kRefreshInterval;
    if (due) {
        shownOnce_ = true;
        lastShown_ = now;
    }
    return due;
}

int RunProgress::Percent() const {
    // Division rounds down, so 100 appears only once the last row is done.
    return searchedRows_ == 0 ? 100 : static_cast<int>(rowsDone_ * 100LL / searchedRows_);
}

std::string RunProgress::RunningText(Clock::time_point now) const {
    // This return also keeps rowsDone_ from being zero where the time left is divided by it.
    if (rowsDone_ == 0)
        return kRunPreparing;
    const std::chrono::duration<double> searching = now - searchStarted_;
    // The first rows and the first moments say little of the rest: threads
    // start, bands are computed ahead, and the picture's top may be flatter
    // than its middle. The estimate waits for both.
    const bool estimateDue =
        rowsDone_ * 100LL >= searchedRows_ * kRowsPercentBeforeEstimate && searching >= kTimeBeforeEstimate;
    const std::string elapsed = DurationText(now - started_);
    if (!estimateDue)
        return FilledText(kRunProgressNoEstimate, rowsDone_, searchedRows_, Percent(), elapsed.c_str());
    // Rows take about equally long, so the time per row so far carries on.
    const auto left = searching * (static_cast<double>(searchedRows_ - rowsDone_) / rowsDone_);
    return FilledText(kRunProgress, rowsDone_, searchedRows_, Percent(), elapsed.c_str(), DurationText(left).c_str());
}

std::string RunProgress::DoneText(Clock::time_point now) const {
    return FilledText(kRunDone, DurationText(now - started_).c_str());
}

std::string RunProgress::CancelledText() const {
    return FilledText(kRunCancelled, Percent(), rowsDone_, searchedRows_);
}

}  // namespace stereomend
