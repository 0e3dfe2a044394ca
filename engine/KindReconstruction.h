#pragma once

#include "AnaglyphKind.h"
#include "FastSearch.h"
#include "OffsetMap.h"
#include "ReconstructRightImage.h"

namespace stereomend {

// The right-eye picture from an anaglyph of any kind: the standard search
// (or with `wideSearch` the wide one) compares the reading's two views, and
// each row is made the right eye's pixels before `afterRow` sees it. The
// searches and their contract are unchanged: the same margin, rows in order,
// true from `afterRow` stops.
//
// `upsampled` must hold the half-pixel picture of `left`; its green and blue
// are replaced by the right matrix's view of it. Where the reading scales the
// matched place's green and blue (grey and true anaglyphs), each row takes
// them from the offsets that the searches hand over with it, so a row is
// final when `afterRow` sees it.
// When `offsets` is given and the search runs to its end, it receives the
// offset chosen for every pixel, `costs` each pixel's cost per weight, and
// `findings` what the standard search saw (ReconstructRightImageFast).
// `threadCount` 0 takes one thread per processor the process may use.
// Given `searched`, the search compares that picture's views instead of the
// anaglyph's (the anaglyph with its green mended, CarriedRed.h), while the
// right eye's pixels are still made from the anaglyph itself, except where
// the search's own result is the right eye's pixel: then they are
// `searched`'s, as the search leaves them.
void ReconstructRightImageOfKind(const AnaglyphReading& reading, const RasterView& anaglyph, const RasterView& left,
                                 const RasterView& upsampled, const RasterView& result, bool wideSearch,
                                 const RowHook& afterRow, OffsetMap* offsets = nullptr, int threadCount = 0,
                                 CostMap* costs = nullptr, ReachFindings* findings = nullptr,
                                 const RasterView* searched = nullptr);

}  // namespace stereomend
