#pragma once

#include <optional>
#include <string>
#include <vector>

#include "AnaglyphKind.h"
#include "AnaglyphPlacement.h"
#include "Bitmap.h"

namespace stereomend {

// Whether a run first finds the anaglyph in the left picture and sees the
// left picture on the anaglyph's grid: when their sizes differ, also at equal
// sizes (for an anaglyph made from a slightly different crop), or never
// (pictures of two sizes are then refused).
enum class Alignment { WhenSizesDiffer, Always, Never };

bool AlignmentWanted(const Bitmap& left, const Bitmap& anaglyph, Alignment alignment);

// The most times one picture may be the other's width or height, and the
// least width and height of an anaglyph that is aligned.
inline constexpr int kMostAlignedSizeRatio = 10;
inline constexpr int kLeastAlignedSide = 33;
// The least correlation of the anaglyph's red with the red predicted from the
// left picture at the place found, and the least share of the anaglyph that
// must lie inside the left picture, for the anaglyph to count as found.
// Measured on made-up scenes: at least 0.95 for the right picture in every
// kind, also after JPEG; below 0.5 for another scene.
inline constexpr double kLeastFoundCorrelation = 0.8;
inline constexpr double kLeastFoundInside = 0.5;

// Throws std::runtime_error with kAlignSizesTooFarApart or
// kAnaglyphTooSmallToAlign for pictures that cannot be aligned.
void CheckAlignmentInputs(const Bitmap& left, const Bitmap& anaglyph);

// What aligning found, and the left picture on the anaglyph's grid.
struct LeftAligned {
    PlacementFound found;
    Bitmap picture;
    // The anaglyph's pixels whose centre lies inside the left picture, row by row.
    std::vector<ColumnSpan> insideSpans;
    int anaglyphWidth = 0;
};

// Finds the anaglyph in the left picture and sees the left picture on the
// anaglyph's grid (ResampleLeftOntoAnaglyph). The anaglyph's red is predicted
// as `matrices` say; without them (the kind is to be detected) as in a colour
// anaglyph first, and then, when the pictures aligned show another kind, as
// that kind, from the placement found. Throws std::runtime_error with
// kAnaglyphNotFound when the red does not follow closely enough or less than
// half the anaglyph lies inside the left picture.
LeftAligned AlignLeftToAnaglyph(const Bitmap& left, const Bitmap& anaglyph,
                                const std::optional<AnaglyphMatrices>& matrices);

// The lines that say what aligning found: where the anaglyph lies
// (kAnaglyphFound), then, when part of it lies outside, how much
// (kAnaglyphPartlyOutside).
std::string AlignmentReport(const LeftAligned& aligned);
std::optional<std::string> OutsideReport(const LeftAligned& aligned);

// The rectangle of `picture`, a picture of the anaglyph's size, that lies
// inside the left picture: the rows whose pixels lie inside along most of the widest
// row's length, and the columns inside on all of them (a turned anaglyph's
// corners are left out). Nothing outside was seen by the left eye, so the
// checks of how the two pictures belong together look only here. The whole
// picture when no such rectangle is left.
RasterView InsideRectangle(const std::vector<ColumnSpan>& insideSpans, const RasterView& picture);

// Makes white the pixels of row `row` of the anaglyph-sized `result` whose
// centre lies outside the left picture: nothing there was seen by the left eye.
void WhitenOutside(const LeftAligned& aligned, int row, Bitmap& result);

}  // namespace stereomend
