#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <hwy/aligned_allocator.h>

#include "Raster.h"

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
};

// A rectangle of offsets in half pixels: vertical k from kFirst to kLast and
// horizontal l from lFirst to lLast.
struct OffsetBox {
    int kFirst;
    int kLast;
    int lFirst;
    int lLast;

    bool IsEmpty() const { return kFirst > kLast || lFirst > lLast; }
    OffsetBox Within(const OffsetBox& other) const {
        return {std::max(kFirst, other.kFirst), std::min(kLast, other.kLast), std::max(lFirst, other.lFirst),
                std::min(lLast, other.lLast)};
    }
    // The smallest box that holds this one and `other`.
    OffsetBox Around(const OffsetBox& other) const {
        return {std::min(kFirst, other.kFirst), std::max(kLast, other.kLast), std::min(lFirst, other.lFirst),
                std::max(lLast, other.lLast)};
    }
    // The empty box: Around() of it and any box is that box.
    static constexpr OffsetBox Nothing() {
        return {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                std::numeric_limits<int>::min()};
    }
    bool operator==(const OffsetBox&) const = default;
};

// A tile of the wide search is at most this many rows by this many columns,
// and each of its pixels tries the candidates of at most this many boxes.
inline constexpr int kWideTileRows = 16;
inline constexpr int kWideTileColumns = 64;
inline constexpr int kMaxPixelBoxes = 9;

// One rectangle of pixels for the wide search: each pixel tries only the
// candidates in the boxes of its list (boxes may overlap; each candidate is
// tried once), and the half-pixel picture's edges repeat beyond its sides, so
// a window may reach past them. Neighbouring pixels mostly try the same
// boxes, so they share a list. The anaglyph around the tile, within the large
// window's reach, must lie inside the picture. Per-pixel arrays hold the
// pixel of tile row r and column c at r * kWideTileColumns + c.
struct WideSearchTile : TileArea {
    // List n is boxes[listStarts[n]] up to boxes[listStarts[n + 1]]; a pixel
    // with an empty list tries nothing.
    const OffsetBox* boxes = nullptr;
    const int* listStarts = nullptr;
    int listCount = 0;
    const std::uint16_t* listOfPixel = nullptr;
    // The chosen offset of each pixel that tries a candidate (0 for the others).
    std::int32_t* bestK = nullptr;
    std::int32_t* bestL = nullptr;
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
    // For the wide search's strip: per pixel, each lane's lowest cost and the
    // candidate that gave it, one vector each.
    Buffer laneCost, laneCandidate;
    // For the wide search: the half-pixel picture's green and blue around a
    // tile (its size depends on the offsets the tile tries); the lists the
    // strip's pixels try, numbered from 0 within the strip, with the
    // rectangle of their pixels; each pixel's number; per list the offsets
    // it tries at each k it reaches, as bits; and per list which lanes of
    // each vector of offsets it tries at one k, 16 bits per vector.
    struct StripList {
        int list;
        int rowFirst, rowLast, columnFirst, columnLast;
        OffsetBox reach;  // of its boxes
        int firstRow;     // its tried offsets at k are row firstRow + k
    };
    Buffer wideUpsampled;
    std::size_t wideUpsampledSize = 0;
    std::vector<StripList> stripLists;
    std::vector<int> stripListOf;  // per list of the tile, or -1
    std::vector<std::uint16_t> stripListOfPixel;
    std::vector<int> listsAtK, listsOfK;  // the lists that reach each k
    std::vector<std::uint64_t> triedOffsets;
    std::vector<std::uint16_t> triedLanes;
};

// Finds the best candidate of every pixel of the tile and writes the result
// words, exactly as the straightforward search would. Dispatches at run time
// to the widest vector instruction set the processor has.
void SearchTileFast(const SearchTile& tile, SearchScratch& scratch);

// Finds the best candidate of every pixel of a wide search tile with the same
// cost, windows and tie rule (the lowest cost, then the smallest k, then the
// smallest l). Dispatches like SearchTileFast; every instruction set gives the
// same result.
void SearchWideTileFast(const WideSearchTile& tile, SearchScratch& scratch);

}  // namespace stereomend
