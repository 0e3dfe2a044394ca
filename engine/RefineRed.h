#pragma once

#include "CarriedRed.h"
#include "FillSums.h"
#include "OffsetMap.h"
#include "Raster.h"

namespace stereomend {

// How sure the refine step is of a pixel's matched red, from its cost per
// weight c: 1 / (1 + (c / kSureMatchCost)^2), in 255ths. A pixel without a
// cost gets 0.
// kSureMatchCost is the lowest tried (200, 250, 300) at which no made-up
// scene of the tests loses red PSNR to the refine step: at 200 the texture
// scene through a JPEG file, searched wide, lost 0.01 dB, at 250 the texture
// scene as made 0.0001 dB. A higher one refines less.
int MatchWeight(float costPerWeight);
inline constexpr float kSureMatchCost = 300.0f;


// The smallest window radius of the fill for a picture this wide, an
// eightieth of the width and at least 4; the fill also tries twice and four
// times it. The strips that only one eye sees, which the fill has to bridge,
// are as wide as the differences between the shifts of the surfaces, and
// those grow with the picture.
int FillRadius(int width);

// Refines the red of every pixel that `costs` holds a cost for, where the
// match is less than sure: red = w t + (1 - w) q, rounded, with w the match
// weight, t the matched red and q a fill of it from the pixels around that
// matched better. The fill is a weighted linear model of red from green and
// blue over a window around the pixel (weights FillWeight(w), a ridge of
// kFillRegularisation on the model's slopes), taken at the smallest radius
// whose weights make up kLeastFillWeight of the window. Green, blue and
// pixels without a cost stay as they are.
//
// Where the map keeps the offsets, a pixel whose offset stands apart from
// its neighbours' (by more than kOwnOffsetSpread half pixels from their
// median within NeighbourReach) is likely to have matched the wrong place
// although its cost is low, as the offsets of one surface change slowly:
// its weight is lowered by (2 / d)², with d that distance. The step then lets
// go of the offsets, so that their memory is free before the fill's.
//
// Given `carried`, the fill also weighs how far its line can be trusted at
// a pixel whose cost the anaglyph's own noise may explain. A lossy file (a
// JPEG) changes the anaglyph's green and blue most beside strong colour
// edges, so a right match there costs as much as a wrong one, while the
// line, fitted to the surer pixels around, is least sure there. The noise is
// read off the red: the anaglyph carries the left picture's red, so the two
// differ by about as much as the file changed the other channels. Where the
// window's mean squared difference n is not 0, the line's expected squared
// error grows by 2n / c (the share of the pixel's cost c, which sums two
// channels, that the noise accounts for) times its doubt there: the largest
// squared difference from the lines of the other two windows at the pixel,
// plus the line's own error times how much farther out than a typical pixel
// of its window the pixel's green and blue lie: half their squared
// Mahalanobis distance from the window's, less 1 (a window's own pixels lie
// at a mean square of 2, one for each channel), where that is above 0.
// Where the anaglyph is as made, the two reds are equal and nothing changes.
//
// `result` must have the map's size. Runs on `threadCount` threads (0: one
// per processor the process may use); sums are exact integers, so the bytes
// are the same for every thread count.
void RefineRed(CostMap& costs, const RasterView& result, int threadCount = 0, const CarriedRed* carried = nullptr);

// How far from a pixel the places lie whose offsets it is checked against:
// a 160th of the picture's width, at least 4 (half the fill's smallest
// radius), as the offsets and the surfaces grow with the picture.
int NeighbourReach(int width);
inline constexpr int kOwnOffsetSpread = 2;

inline constexpr double kFillRegularisation = 16.0;
inline constexpr double kLeastFillWeight = 0.4;

}  // namespace stereomend
