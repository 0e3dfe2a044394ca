#pragma once

#include <cstddef>
#include <cstdint>

#include <hwy/aligned_allocator.h>

#include "Raster.h"
#include "TextureMap.h"

namespace stereomend {

// One rectangle of result pixels for the fast search: rows firstRow.. of a
// band and columns firstColumn.. of a tile, all inside the search margin.
struct SearchTile {
    RasterView anaglyph;
    RasterView upsampled;
    const TextureMap* texture = nullptr;
    int firstRow = 0;
    int rowCount = 0;
    int firstColumn = 0;
    int columnCount = 0;
    // Finished words go to output[(y - firstRow) * outputStride + x].
    PixelWord* output = nullptr;
    std::ptrdiff_t outputStride = 0;
};

// Working memory of one thread, sized once for the largest tile it will meet
// so that the search allocates nothing per tile. All buffers hold 32-bit
// lanes; a green/blue pair is packed as two 16-bit halves (green high).
struct SearchScratch {
    SearchScratch(int maxRowCount, int maxColumnCount);

    // Row buffers are padded by kMargin words on both sides, so that loads a few
    // columns left or right of a row stay inside the buffer; widths are rounded
    // up to kLaneRound words so that whole vectors of any instruction set fit.
    static constexpr int kMargin = 16;
    static constexpr int kLaneRound = 16;
    // Rows of per-row sums kept per candidate; the window reaches 13 rows back.
    static constexpr int kRingRows = 16;

    using Buffer = hwy::AlignedFreeUniquePtr<std::int32_t[]>;

    int maxRowCount;
    int maxColumnCount;
    int pixelStride;      // one row of the tile plus the window's reach, padded
    int upsampledStride;  // the same plus the reach of the horizontal offsets
    int costStride;       // one row of the tile

    // Rings of kRingRows rows: per pixel squared difference of one candidate and
    // its horizontal weighted sums (weights 1 1 1, 1 2 1, 1 1 2 1 1, 7 ones, 13 ones).
    Buffer difference, sum3, sum121, sum11211, sum7, sum13;
    Buffer box13, box7, zeros;  // one row each
    Buffer anaglyphGreenBlue;   // rowCount + 12 rows
    Buffer upsampledEven, upsampledOdd;  // 2 * rowCount + 33 rows, even and odd columns
    // rowCount rows each: best cost and candidate over all offsets, best of the
    // current vertical offset, the window of each pixel and of each vector.
    Buffer bestCost, bestCandidate, bestKey, smallWindow, windowKind;
    Buffer outOfRange;  // one row: all ones where the current offset is out of a pixel's range
};

// Finds the best candidate of every pixel of the tile and writes the result
// words, exactly as the straightforward search would. Dispatches at run time
// to the widest vector instruction set the processor has.
void SearchTileFast(const SearchTile& tile, SearchScratch& scratch);

}  // namespace stereomend
