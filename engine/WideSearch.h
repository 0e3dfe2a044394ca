#pragma once

#include "OffsetMap.h"
#include "OffsetSearch.h"
#include "ReconstructRightImage.h"
#include "WideCandidates.h"

namespace stereomend {

// The search goes coarse to fine: the pictures are halved until they are at
// most this wide, where every candidate within the reach is tried; each finer
// level then tries only the offsets near those that the coarser level chose
// for the pixel and its eight neighbours.
inline constexpr int kWideCoarsestWidth = 160;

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
// `offsets` is given, it receives the offset chosen for every pixel; `costs`
// likewise each pixel's cost per weight. A row's are there by the time
// `afterRow` is called for it.
void ReconstructRightImageWide(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result,
                               const RowHook& afterRow, int threadCount = 0, OffsetMap* offsets = nullptr,
                               CostMap* costs = nullptr);

}  // namespace stereomend
