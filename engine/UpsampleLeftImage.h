#pragma once

#include <algorithm>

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

// The channel means of four pixels, rounded down; the spare bits are 0.
inline PixelWord Average4(PixelWord a, PixelWord b, PixelWord c, PixelWord d) {
    const PixelWord blue = ((a & kBlueMask) + (b & kBlueMask) + (c & kBlueMask) + (d & kBlueMask)) / 4;
    const PixelWord green =
        (((a & kGreenMask) + (b & kGreenMask) + (c & kGreenMask) + (d & kGreenMask)) / 4) & kGreenMask;
    const PixelWord red = (((a & kRedMask) + (b & kRedMask) + (c & kRedMask) + (d & kRedMask)) / 4) & kRedMask;
    return blue | green | red;
}

// The half-pixel picture's red, green and blue at (u, v) (spare bits 0),
// computed from the left picture alone; places beyond the half-pixel
// picture's sides take its nearest edge.
inline PixelWord HalfPixelWord(const RasterView& left, int u, int v) {
    u = std::clamp(u, 0, 2 * left.width - 2);
    v = std::clamp(v, 0, 2 * left.height - 2);
    // The mean of the four nearest left pixels, some of them the same pixel:
    // the mean of a, b, a, b rounds down as the mean of a and b does. Without
    // branches, as the offsets' halves come in no order.
    const int x = u / 2;
    const int y = v / 2;
    const int nextX = x + u % 2;
    const int nextY = y + v % 2;
    return Average4(left.At(x, y), left.At(nextX, y), left.At(x, nextY), left.At(nextX, nextY));
}

}  // namespace stereomend
