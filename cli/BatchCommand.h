#pragma once

#include <functional>
#include <string>

#include "BatchOptions.h"
#include "Bitmap.h"
#include "ReconstructRightImage.h"

namespace stereomend {

// The pictures a run makes, kept by a job from one pair to the next: a pair
// of the last one's size reuses their memory instead of fresh pages, which
// the system traps on and zeroes.
struct RunBuffers {
    Bitmap upsampled;
    Bitmap result;
};

// Checks that the output can be saved, loads the left picture and the
// anaglyph, makes the same run as the window's Start on a fresh result (so
// its margin is white) and saves the result as the window's Save does.
// Progress goes to stderr when that is a terminal, and so do warnings: a
// picture file that ended early, pictures too small for anything to be
// computed. Throws std::runtime_error with the text the window would show,
// led by the file at fault where there is one.
//
// A job of many pairs passes `pairRun`: its hooks then take the rows (their
// true stops the search and nothing is saved) and the warning lines, and the
// search runs on its threads. Gives false when the row hook stopped the run.
struct PairRun {
    // Called with the pictures' height once they are loaded and checked.
    std::function<void(int height)> searchStarts;
    RowHook afterRow;
    std::function<void(const std::string& line)> warn;
    // 0: one per processor the program may use.
    int threadCount = 0;
    // Kept between runs when given; without them the run makes its own.
    RunBuffers* buffers = nullptr;
};
bool ReconstructFiles(const BatchOptions& options, const PairRun& pairRun = {});

}  // namespace stereomend
