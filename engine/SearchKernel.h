#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <hwy/aligned_allocator.h>

#include "MatchWindow.h"
#include "OffsetBox.h"
#include "Raster.h"
#include "WideStripPlan.h"

namespace stereomend {

// A tile of the fast search is at most this many result rows (a band) by this
// many result columns.
inline constexpr int kSearchTileRows = 64;
inline constexpr int kSearchTileColumns = 320;

// The pictures a tile is searched in and the rectangle of its pixels: rows
// firstRow.. and columns firstColumn...
struct TileArea {
    RasterView anaglyph;
    RasterView upsampled;
    int firstRow = 0;
    int rowCount = 0;
    int firstColumn = 0;
    int columnCount = 0;
};

// One rectangle of result pixels for the fast search, all inside the search
// margin.
struct SearchTile : TileArea {
    // Finished words go to output[(y - firstRow) * outputStride + x].
    PixelWord* output = nullptr;
    std::ptrdiff_t outputStride = 0;
    // When given, gains the count of the tile's pixels matched at the edge of
    // the reach (MatchedAtReachEdge).
    std::int64_t* reachEdgePixels = nullptr;
};

// One rectangle of pixels for the wide search: each pixel tries only the
// candidates in the boxes of its list (boxes may overlap; each candidate is
// tried once), and the half-pixel picture's edges repeat beyond its sides, so
// a window may reach past them. The anaglyph around the tile, within the large
// window's reach, must lie inside the picture. Per-pixel arrays hold the
// pixel of tile row r and column c at r * kWideTileColumns + c.
struct WideSearchTile : TileArea, TileLists {
    // The chosen offset of each pixel that tries a candidate (0 for the others)
    // and its cost (-1 for the others).
    std::int32_t* bestK = nullptr;
    std::int32_t* bestL = nullptr;
    std::int32_t* bestCost = nullptr;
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
    // Per result pixel: window (all ones for the small one; wide search tiles
    // too), best cost and candidate over all offsets so far.
    Buffer smallWindow, bestCost, bestCandidate;
    // For the wide search's strip: per pixel, each lane's lowest cost and the
    // candidate that gave it, one vector each.
    Buffer laneCost, laneCandidate;
    // For the wide search: the half-pixel picture's green and blue around a
    // tile (its size depends on the offsets the tile tries), and the plan of
    // the strip being walked.
    Buffer wideUpsampled;
    std::size_t wideUpsampledSize = 0;
    WideStripPlan plan;
};

// Finds the best candidate of every pixel of the tile and writes the result
// words, exactly as the straightforward search would. Each pixel's cost and
// candidate stay in the scratch's bestCost and bestCandidate (rows
// kSearchTileColumns apart; see CandidateOffset) and its window in
// smallWindow (-1 for the small one), until the next tile. Dispatches at run time
// to the widest vector instruction set the processor has.
void SearchTileFast(const SearchTile& tile, SearchScratch& scratch);

// A standard search tile's candidate: its vertical offset's index above
// these many bits, its horizontal offset's index in them.
inline constexpr int kCandidateLBits = 7;

// The offset a standard search tile's candidate stands for.
inline void CandidateOffset(std::int32_t candidate, int& k, int& l) {
    k = (candidate >> kCandidateLBits) - kMaxVerticalOffset;
    l = (candidate & ((1 << kCandidateLBits) - 1)) - kMaxLeftOffset;
}

// Finds the best candidate of every pixel of a wide search tile with the same
// cost, windows and tie rule (the lowest cost, then the smallest k, then the
// smallest l). Dispatches like SearchTileFast; every instruction set gives the
// same result.
void SearchWideTileFast(const WideSearchTile& tile, SearchScratch& scratch);

}  // namespace stereomend
