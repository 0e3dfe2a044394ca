#pragma once

#include "BatchOptions.h"

namespace stereomend {

// Checks that the output can be saved, loads the left picture and the
// anaglyph, makes the same run as the window's Start on a fresh result (so
// its margin is white) and saves the result as the window's Save does.
// Progress goes to stderr when that is a terminal, and so do warnings: a
// picture file that ended early, pictures too small for anything to be
// computed. Throws std::runtime_error with the text the window would show,
// led by the file at fault where there is one.
void ReconstructFiles(const BatchOptions& options);

}  // namespace stereomend
