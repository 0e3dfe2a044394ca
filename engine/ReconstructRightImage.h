#pragma once

#include <functional>

#include "Raster.h"

namespace stereomend {

// Called after each searched row (16 to H - 17, in order) with that row's
// index, once every pixel of the row is in the result. Returning true stops
// the search at once; later rows of the result stay untouched.
using RowHook = std::function<bool(int row)>;

// Computes the right-eye picture into `result`: for every pixel at least 16
// pixels from each edge, the anaglyph's blue and green with the red of the
// upsampled left picture at the half-pixel offset whose green/blue
// neighbourhood matches best. The margin is never written.
//
// `result` and `anaglyph` must be W x H and `upsampled` (2W - 1) x (2H - 1).
// Throws std::runtime_error with kScanLineIndexOutOfRange when a raster has
// fewer than two rows and with kAnaglyphSizeMismatch when the anaglyph's size
// differs from the result's; nothing is read or written then.
void ReconstructRightImage(const RasterView& anaglyph, const RasterView& upsampled,
                           const RasterView& result, const RowHook& afterRow);

// The straightforward search, kept as the readable definition of the result
// that faster searches are checked against. Same contract as above.
void ReconstructRightImageReference(const RasterView& anaglyph, const RasterView& upsampled,
                                    const RasterView& result, const RowHook& afterRow);

// The argument checks both searches make before touching anything.
void CheckSearchArguments(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result);

}  // namespace stereomend
