#pragma once

#include <vector>

#include "AnaglyphKind.h"
#include "Raster.h"

namespace stereomend {

// Where an anaglyph lies in the left picture: a similarity transform. Both
// pictures are measured from their top-left corner, pixel (i, j) covering
// [i, i + 1) x [j, j + 1), so that a point (u, v) of the anaglyph lies at
//   x = scale * (cos(angle) * u - sin(angle) * v) + shiftX
//   y = scale * (sin(angle) * u + cos(angle) * v) + shiftY
// of the left picture. The anaglyph's top-left corner lies at (shiftX,
// shiftY); a positive angle turns it clockwise on the screen.
struct AnaglyphPlacement {
    double scale = 1;  // left pixels per anaglyph pixel
    double angle = 0;  // radians
    double shiftX = 0;
    double shiftY = 0;

    double LeftX(double u, double v) const;
    double LeftY(double u, double v) const;
};

// The farthest that two placements put a corner of a width x height
// anaglyph apart, in left pixels.
double CornersApart(const AnaglyphPlacement& a, const AnaglyphPlacement& b, int width, int height);

// What the search for the anaglyph found: the placement, how well the
// anaglyph's red follows the red predicted from the left picture there (the
// correlation coefficient over the pixels inside, 1 at best), and the share of
// the anaglyph's area that lies inside the left picture.
struct PlacementFound {
    AnaglyphPlacement placement;
    double correlation = 0;
    double insideShare = 0;
};

// The search looks at scales from kLeastPlacementScale to kMostPlacementScale
// left pixels per anaglyph pixel, at which the anaglyph spans at least a
// tenth of the left picture's width or height and lies at least half inside
// it, turned by at most kMostPlacementAngle radians (2 degrees) either way.
inline constexpr double kLeastPlacementScale = 0.1;
inline constexpr double kMostPlacementScale = 10;
inline constexpr double kMostPlacementAngle = 0.0349066;

// Finds the anaglyph in the left picture: a global search over scales and
// shifts on small copies of both, then a least-squares fit of the transform
// (with a gain and an offset of the red) from the coarse level to the finest,
// to about a hundredth of a pixel. The anaglyph's red is matched with the red
// its `matrices` predict from the left picture (AnaglyphReading::PredictedRed).
// Both pictures must be at least 8 pixels in each direction.
//
// The fit's last pass compares the anaglyph with the left picture resampled
// onto its grid (ResampleLeftOntoAnaglyph) by the placement found so far;
// that picture is left in `aligned` when given (the anaglyph's size), so that
// the run need not resample the left picture again. The last pass moves the
// placement by about a hundredth of a left pixel (measured 0.014 at the
// corners of a 1-megapixel anaglyph in a 12-megapixel left picture). When the
// anaglyph is not found at all, `aligned` is left as it was.
PlacementFound FindAnaglyphInLeft(const RasterView& left, const RasterView& anaglyph,
                                  const AnaglyphMatrices& matrices, const RasterView* aligned = nullptr);

// The least-squares fit alone, from a placement already close (within a few
// pixels): for a second look once the anaglyph's kind is known. Fills
// `aligned` as FindAnaglyphInLeft does.
PlacementFound RefineAnaglyphPlacement(const RasterView& left, const RasterView& anaglyph,
                                       const AnaglyphMatrices& matrices, const AnaglyphPlacement& start,
                                       const RasterView* aligned = nullptr);

// The share of a width x height anaglyph's area that `placement` puts inside
// a leftWidth x leftHeight left picture.
double InsideShare(const AnaglyphPlacement& placement, int width, int height, int leftWidth, int leftHeight);

// For each row of a width x height anaglyph, the columns [first, end) of the
// pixels whose centre lies inside a leftWidth x leftHeight left picture
// (first == end when none does): the anaglyph's rows cross the left
// picture's rectangle in one piece.
struct ColumnSpan {
    int first = 0;
    int end = 0;
};
std::vector<ColumnSpan> InsideSpans(const AnaglyphPlacement& placement, int width, int height, int leftWidth,
                                    int leftHeight);

// Fills `aligned` (the anaglyph's size) with the left picture seen on the
// anaglyph's grid: each pixel the average of the left pixels its square
// covers when the anaglyph is the smaller (scale above 1), otherwise the
// bicubic interpolation at its centre. Pixels whose square reaches past the
// left picture take the mean of what lies inside; those wholly outside repeat the nearest
// edge. At scale 1 and whole shifts without a turn it copies the pixels.
void ResampleLeftOntoAnaglyph(const RasterView& left, const AnaglyphPlacement& placement, const RasterView& aligned);

}  // namespace stereomend
