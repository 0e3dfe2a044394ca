#pragma once

#include <optional>
#include <string>

#include "Raster.h"

namespace stereomend {

// Whether a left picture and an anaglyph belong together, checked before a
// run computes anything. In a red-cyan anaglyph the red is the left eye's, so
// the anaglyph's red should be the left picture's red; and the anaglyph,
// whose red comes from another eye than its green and blue, should look more
// like an anaglyph than the left picture does.

// The anaglyph's red against the left picture's red over the pixels the
// search computes, as a peak signal-to-noise ratio in dB; infinite when they
// are equal there or when the search computes nothing. Both W x H.
double RedPsnrOverSearchedArea(const RasterView& left, const RasterView& anaglyph);

// How far a picture's red departs from its green and blue, measured over the
// whole picture on horizontal changes, where the two eyes' views differ: pixel
// by pixel (the red's changes against the mean of green's and blue's), plus
// the same for their energies over 4 x 4 blocks, which shows shifted edges and
// textures even where the colours themselves are unrelated. Each part is 0 when
// the channels change together and about 1 when they are unrelated; a photo
// scores low, an anaglyph high. 0 for a picture too small to measure.
double AnaglyphLikeness(const RasterView& picture);

// Below this the red differs clearly. A matching pair gives an infinite ratio,
// and one saved as JPEG (even at quality 30, with the colours subsampled, on
// pictures with unrelated colour channels, the hardest case) gives 24 dB or
// more; a left picture of another scene gives 17 to 23 dB, and half-colour
// and Dubois anaglyphs of colourful pictures 21 to 24 dB.
inline constexpr double kMinRedPsnr = 24.0;
// By this much more anaglyph-like must the left picture be than the anaglyph
// to count as swapped: for pictures with unrelated colour channels the two
// scores lie within 0.25 either way; for photos a swapped pair differs by 0.8.
inline constexpr double kSwappedLikenessMargin = 0.3;

// The text of the warning for a pair that does not look right, or nothing.
// Both pictures W x H, at least 2 x 2.
std::optional<std::string> PairWarning(const RasterView& left, const RasterView& anaglyph);

}  // namespace stereomend
