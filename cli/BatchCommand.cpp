#include "BatchCommand.h"

#include <unistd.h>

#include <cstdio>

#include "Bitmap.h"
#include "MatchWindow.h"
#include "ReconstructionRun.h"

namespace stereomend {
namespace {

// Prints the share of searched rows each time it changes; the batch command
// never asks the search to stop.
RowHook ProgressOnTerminal(int height) {
    if (!::isatty(STDERR_FILENO))
        return [](int) { return false; };
    const int firstRow = kSearchMargin;
    const int lastRow = height - 1 - kSearchMargin;
    const int searchedRows = lastRow - firstRow + 1;
    return [=, shown = -1](int row) mutable {
        const int percent = static_cast<int>((row - firstRow + 1) * 100LL / searchedRows);
        if (percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\r%3d%%", percent);
            if (row == lastRow)
                std::fputc('\n', stderr);
            std::fflush(stderr);
        }
        return false;
    };
}

}  // namespace

void ReconstructFiles(const BatchOptions& options) {
    Bitmap left;
    left.LoadFromFile(options.leftPath);
    Bitmap anaglyph;
    anaglyph.LoadFromFile(options.anaglyphPath);
    Bitmap upsampled;
    Bitmap result;
    RunReconstruction({left, anaglyph, upsampled, result}, SearchKind::Standard, nullptr,
                      ProgressOnTerminal(left.Height()));
    result.SaveToFile(options.outputPath);
}

}  // namespace stereomend
