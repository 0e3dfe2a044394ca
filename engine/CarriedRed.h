#pragma once

#include "Raster.h"

namespace stereomend {

// A colour anaglyph carries the left picture's red: where the two reds
// differ, the anaglyph went through a lossy file (a JPEG), and by how much
// tells how much the file changed its other channels. Another kind carries
// a mix of the left picture's channels (CarryMixedRed).
struct CarriedRed {
    RasterView anaglyph;  // the anaglyph, on the left picture's grid
    RasterView left;      // on the same grid, the left picture, or one with the carried mix as its red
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

// An anaglyph of another kind whose red is a mix of the left picture's
// channels (half-colour, optimized, grey; the Dubois kind's red holds a
// little of the right eye too) carries that mix as a colour anaglyph carries
// the left picture's red. Writes into `carrying` the left
// picture with the mix in place of its red, so that {anaglyph, carrying}
// serves as a CarriedRed. The mix is fitted to the anaglyph's red by least
// squares over the means of 4 x 4 blocks, with a constant: another
// brightness formula than the kind's fits as well, and at that size a lossy
// file's coarser colours move the fit little. Where the mix comes within one
// level of the anaglyph's red it takes that red, so that a picture as made
// carries its red exactly and RedsDiffer finds nothing.
// Returns whether the anaglyph's red departs from the mix as a lossy file
// leaves it: by a red PSNR from kMinRedPsnr (a pair that does not belong, or
// another kind, departs further) to kMostLossyRedPsnr. A red that departs
// less, as where an anaglyph's red was brightened but not saved lossily,
// holds more of the mix's error than of the file's, and mending the green by
// it would only add that error. All three pictures have one size; runs on
// `threadCount` threads (0: one per processor the process may use).
bool CarryMixedRed(const RasterView& anaglyph, const RasterView& left, const RasterView& carrying,
                   int threadCount = 0);
inline constexpr double kMostLossyRedPsnr = 40.0;

}  // namespace stereomend
