#pragma once

#include "Raster.h"

namespace stereomend {

// Builds the half-pixel picture: upsampled (2x, 2y) is left (x, y) copied whole,
// pixels with one odd coordinate average their two neighbours along that axis,
// pixels with both coordinates odd average their four diagonal neighbours.
// `upsampled` must already be (2W - 1) x (2H - 1) for a W x H left picture.
void UpsampleLeftImage(const RasterView& left, const RasterView& upsampled);

// The same for the half-pixel rows of left rows firstRow to lastRow: rows 2y,
// and 2y + 1 but after the last left row; so that bands of rows can be built
// side by side. The sizes are not checked here.
void UpsampleLeftImageRows(const RasterView& left, const RasterView& upsampled, int firstRow, int lastRow);

// The half-pixel picture's word at (u, v), computed from the left picture
// alone; places beyond the half-pixel picture's sides take its nearest edge.
PixelWord HalfPixelWord(const RasterView& left, int u, int v);

}  // namespace stereomend
