#pragma once

#include <cstddef>
#include <cstdint>

namespace stereomend {

// A tile of the offset search is at most this many rows by this many columns
// of pixels. Small tiles keep the candidates that a tile's pixels have in
// common close to those each pixel needs on its own.
inline constexpr int kOffsetTileRows = 16;
inline constexpr int kOffsetTileColumns = 32;
// Per-pixel arrays of a tile are rows of this many words.
inline constexpr int kOffsetTileStride = kOffsetTileColumns;
// A pixel's candidates at one vertical offset are at most this many runs of
// horizontal offsets.
inline constexpr int kOffsetRunsPerPixel = 3;

// Horizontal offsets first to last, tried by pixels in rows rowFirst to
// rowLast and columns columnFirst to columnLast of a tile.
struct OffsetRun {
    std::int32_t first;
    std::int32_t last;
    int rowFirst;
    int rowLast;
    int columnFirst;
    int columnLast;
};

// Everything the kernel needs to try every candidate of one vertical offset k
// for the pixels of one tile. Green and blue travel packed in one word,
// green in the upper half. Pictures are read through their padding, which is
// wide enough for any candidate that some pixel of the tile may take.
struct OffsetKernelJob {
    // The anaglyph at the tile's first column and row, less the window's
    // reach (6) in each direction, and the distance between its rows.
    const std::int32_t* anaglyph = nullptr;
    std::ptrdiff_t anaglyphStride = 0;
    // The even and odd columns of the half-pixel picture, each at the column
    // of the anaglyph pointer above and at half-pixel row 2 * row + k of the
    // anaglyph pointer's row; the step is two half-pixel rows.
    const std::int32_t* upsampledEven = nullptr;
    const std::int32_t* upsampledOdd = nullptr;
    std::ptrdiff_t upsampledStep = 0;
    int rows = 0;
    int columns = 0;  // a multiple of 16
    int k = 0;
    // The horizontal offsets that some pixel of the tile tries at this k, in
    // ascending order, each run with the rows and columns of the pixels
    // that try it.
    const OffsetRun* runs = nullptr;
    int runCount = 0;
    // Per pixel, the runs it tries itself (an empty run has first > last).
    const std::int32_t* runFirst[kOffsetRunsPerPixel] = {};
    const std::int32_t* runLast[kOffsetRunsPerPixel] = {};
    // No pixel has more than its first run at this k.
    bool singleRuns = false;
    // Per pixel, all ones where it takes the small window.
    const std::int32_t* smallWindow = nullptr;
    bool anySmallWindow = false;
    bool anyLargeWindow = false;
    // Per pixel, the best so far; updated in place.
    std::int32_t* bestCost = nullptr;
    std::int32_t* bestK = nullptr;
    std::int32_t* bestL = nullptr;
};

// Scratch of the kernel: squared differences and their horizontal sums for
// the rows of one tile and its window's reach.
struct OffsetKernelScratch {
    static constexpr int kRows = kOffsetTileRows + 12;
    static constexpr int kDifferenceStride = kOffsetTileColumns + 16;
    alignas(64) std::int32_t difference[kRows * kDifferenceStride];
    alignas(64) std::int32_t sum3[kRows * kOffsetTileStride];
    alignas(64) std::int32_t sum5[kRows * kOffsetTileStride];
    alignas(64) std::int32_t sum7[kRows * kOffsetTileStride];
    alignas(64) std::int32_t sum13[kRows * kOffsetTileStride];
};

// Tries every candidate of the job in ascending horizontal offset and keeps,
// for each pixel, those of its own that cost strictly less than its best so
// far. Dispatches at run time to the widest vector instruction set the
// processor has; every set gives the same result.
void SearchOffsetsAtOneK(const OffsetKernelJob& job, OffsetKernelScratch& scratch);

}  // namespace stereomend
