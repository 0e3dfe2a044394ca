#pragma once

#include "Raster.h"

namespace stereomend {

// Builds the half-pixel picture: upsampled (2x, 2y) is left (x, y) copied whole,
// pixels with one odd coordinate average their two neighbours along that axis,
// pixels with both coordinates odd average their four diagonal neighbours.
// `upsampled` must already be (2W - 1) x (2H - 1) for a W x H left picture.
void UpsampleLeftImage(const RasterView& left, const RasterView& upsampled);

}  // namespace stereomend
