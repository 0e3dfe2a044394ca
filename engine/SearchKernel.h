#pragma once

#include <cstddef>
#include <cstdint>

#include <hwy/aligned_allocator.h>

#include "Raster.h"

namespace stereomend {

// A tile of the fast search is at most this many result rows (a band) by this
// many result columns.
inline constexpr int kSearchTileRows = 64;
inline constexpr int kSearchTileColumns = 320;

// One rectangle of result pixels for the fast search: rows firstRow.. and
// columns firstColumn.., all inside the search margin.
struct SearchTile {
    RasterView anaglyph;
    RasterView upsampled;
    int firstRow = 0;
    int rowCount = 0;
    int firstColumn = 0;
    int columnCount = 0;
    // Finished words go to output[(y - firstRow) * outputStride + x].
    PixelWord* output = nullptr;
    std::ptrdiff_t outputStride = 0;
};

// Working memory of one thread for tiles of any size up to the maximum, so
// that the search allocates nothing per tile (about 1 MB). All buffers hold
// 32-bit lanes; a green/blue pair is packed as two 16-bit halves (green high).
struct SearchScratch {
    SearchScratch();

    using Buffer = hwy::AlignedFreeUniquePtr<std::int32_t[]>;

    // Green and blue of the anaglyph and of the upsampled picture around the
    // tile.
    Buffer anaglyphGreenBlue, upsampledGreenBlue;
    // For the strip being walked: running column sums, the rows of squared
    // differences the bumps need, and per pixel and row the lowest keys of the
    // current vertical offset, one vector of offsets each.
    Buffer columnSums, ring, bestKeys;
    // Per result pixel: window (all ones for the small one), best cost and
    // candidate over all offsets so far.
    Buffer smallWindow, bestCost, bestCandidate;
};

// Finds the best candidate of every pixel of the tile and writes the result
// words, exactly as the straightforward search would. Dispatches at run time
// to the widest vector instruction set the processor has.
void SearchTileFast(const SearchTile& tile, SearchScratch& scratch);

}  // namespace stereomend
