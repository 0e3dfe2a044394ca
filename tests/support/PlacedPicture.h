#pragma once

#include "AnaglyphPlacement.h"
#include "OwnedRaster.h"

namespace stereomend::testing {

// A width x height picture whose pixel (i, j) is the mean of `picture` over
// the square `placement` maps it to (exactly without a turn; with one,
// sampled 12 x 12 times, each sample the pixel it falls in), repeating the
// edge outside: the picture scaled, cropped and turned as a web page or an
// editor would, made without the program's own resampler.
OwnedRaster PlacedPicture(const OwnedRaster& picture, const AnaglyphPlacement& placement, int width, int height);

}  // namespace stereomend::testing
