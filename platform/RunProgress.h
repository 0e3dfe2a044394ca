#pragma once

#include <chrono>
#include <string>

namespace stereomend {

// What the window's status line says about a run: while it goes on, the rows
// done, the time elapsed and an estimate of the time left; when it ends, how
// long it took or how far it came. Times are passed in, so that the texts
// follow from the figures alone.
class RunProgress {
public:
    using Clock = std::chrono::steady_clock;

    // A run on a picture `height` rows high; the search covers the rows
    // between its margins.
    explicit RunProgress(int height);

    // The run starts, the upsampling included: the elapsed time counts from
    // the last call.
    void Started(Clock::time_point now);
    // The search begins: the estimate counts from here, since the upsampling
    // before it does not scale with the rows.
    void SearchStarted(Clock::time_point now);
    // `row` (a picture row) is complete. Gives true when the text is due to be
    // shown again: for the first row, for the last, and otherwise at most
    // every kRefreshInterval, so that the status line costs the run nothing.
    bool RowDone(int row, Clock::time_point now);

    int RowsDone() const { return rowsDone_; }
    int SearchedRows() const { return searchedRows_; }
    int Percent() const;

    // "Row 512 of 1078 (47 %), 12 s elapsed, about 14 s left"; the time left
    // only once kRowsPercentBeforeEstimate of the rows are done and the search
    // has taken kTimeBeforeEstimate, whichever comes later.
    std::string RunningText(Clock::time_point now) const;
    // "Done in 3.2 s".
    std::string DoneText(Clock::time_point now) const;
    // "Cancelled after 41 % (row 512 of 1078)".
    std::string CancelledText() const;

    static constexpr std::chrono::milliseconds kRefreshInterval{250};
    static constexpr int kRowsPercentBeforeEstimate = 2;
    static constexpr std::chrono::seconds kTimeBeforeEstimate{1};

private:
    int firstRow_;
    int searchedRows_;
    int rowsDone_ = 0;
    Clock::time_point started_;
    Clock::time_point searchStarted_;
    Clock::time_point lastShown_{};
    bool shownOnce_ = false;
};

// A duration for a person: "3.2 s" while it rounds to under ten seconds,
// "41 s" under a minute, "4 min 05 s" under an hour, "2 h 07 min" beyond.
std::string DurationText(std::chrono::duration<double> duration);

}  // namespace stereomend
