#pragma once

#include "Raster.h"

namespace stereomend {

// A colour anaglyph carries the left picture's red: where the two reds
// differ, the anaglyph went through a lossy file (a JPEG), and by how much
// tells how much the file changed its other channels.
struct CarriedRed {
    RasterView anaglyph;  // a colour anaglyph, on the left picture's grid
    RasterView left;      // the left picture on the same grid
};

// Whether the anaglyph's red differs from the left picture's anywhere.
// Both pictures have one size.
bool RedsDiffer(const CarriedRed& carried);

// How much a lossy file moved the green for each level it moved the red.
// Such a file keeps a colour as its brightness and two colour differences,
// the differences more coarsely (at half the size, most often), so its
// error is largest beside strong colour edges, which an anaglyph has
// wherever the eyes' pictures differ. The red's error comes mostly from the
// red colour difference, and the file's conversion back to red, green and
// blue moves green by -0.714136 for each 1.402 that it moves red. The blue
// moves with the other colour difference, which the red does not show.
inline constexpr double kGreenPerRedOfTheFile = -0.714136 / 1.402;

// Writes into `mended` the anaglyph with its green moved back by what the
// file moved it: green - kGreenPerRedOfTheFile * (the anaglyph's red - the
// left picture's red), rounded and held to 0..255; red and blue are copied.
// That green is nearer what the right eye saw than the file's green is, so
// the right place matches it better. All three pictures have one size. Runs on
// `threadCount` threads (0: one per processor the process may use).
void MendGreen(const CarriedRed& carried, const RasterView& mended, int threadCount = 0);

}  // namespace stereomend
