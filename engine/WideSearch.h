#pragma once

#include "OffsetSearch.h"
#include "ReconstructRightImage.h"

namespace stereomend {

// How far the wide search looks: horizontal shifts up to a quarter of the
// picture's width either way, vertical ones up to 2 % of its height (both at
// least the standard search's reach), at half-pixel precision.
inline constexpr int kWideReachWidthDivisor = 4;
inline constexpr int kWideReachHeightPercent = 2;

// The search goes coarse to fine: the pictures are halved until they are at
// most this wide, where every candidate within the reach is tried; each finer
// level then tries only the offsets near those that the coarser level chose
// for the pixel and its eight neighbours.
inline constexpr int kWideCoarsestWidth = 160;
// How far a finer level looks around each doubled coarse offset, in half
// pixels: up and down around the offset of the pixel's own coarse pixel and
// around those of its neighbours, and left and right around all of them. The
// levels above the finest look further to the sides, where the coarse offsets
// of depth edges err most, and far enough up and down around the pixel's own
// offset to mend a coarse vertical offset; at the finest level the doubled
// vertical offsets need only settling to the half pixel, and most of the
// search's time is spent there.
struct RefineReach {
    int vertical;
    int neighbourVertical;
    int horizontal;
};
inline constexpr RefineReach kWideRefineCoarser{3, 1, 14};
inline constexpr RefineReach kWideRefineFinest{1, 1, 6};

// The right-eye picture like ReconstructRightImage, for pictures whose shifts
// between the eyes exceed the standard reach: the same cost, windows, tie
// rule and composition, with the candidates of the coarse-to-fine search.
// Same contract: the margin of 16 pixels is never written, rows are handed
// over in order with `afterRow` after each, and true from it stops the search.
// Before the first row, while the coarser levels are searched, `afterRow` is
// also called after each tile of them with the row before the first
// (kSearchMargin - 1), so that a window stays responsive; true from it stops
// the search with nothing written.
// `threadCount` 0 takes one thread per processor the process may use; the
// result is the same for every thread count and instruction set. When
// `offsets` is given and the search runs to its end, it receives the offset
// chosen for every pixel.
void ReconstructRightImageWide(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result,
                               const RowHook& afterRow, int threadCount = 0, OffsetMap* offsets = nullptr);

// The offsets the standard search (ReconstructRightImage) chooses, found
// again on their own for a picture of them.
OffsetMap StandardSearchOffsets(const RasterView& anaglyph, const RasterView& upsampled, int threadCount = 0);

// A grey picture of the horizontal offsets: the smallest offset used is
// darkest, the largest white; pixels without an offset are black.
// `picture` must have the map's size.
void DrawHorizontalOffsets(const OffsetMap& offsets, const RasterView& picture);

}  // namespace stereomend
