#pragma once

#include "BatchOptions.h"

namespace stereomend {

// Loads the left picture and the anaglyph, makes the same run as the window's
// Start on a fresh result (so its margin is white) and saves the result as
// the window's Save does. Progress goes to stderr when that is a terminal.
// Throws std::runtime_error with the text the window would show.
void ReconstructFiles(const BatchOptions& options);

}  // namespace stereomend
