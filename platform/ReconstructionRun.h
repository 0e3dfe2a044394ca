#pragma once

#include "Bitmap.h"

namespace stereomend {

// Texts of the refusals made before a run touches any picture.
inline constexpr const char* kNoLeftImage = "There is no left image to work from: load the left image first";
inline constexpr const char* kNoAnaglyphImage =
    "There is no anaglyph image to work from: load the anaglyph image first";
// Filled with the anaglyph's and then the left picture's width and height.
inline constexpr const char* kRunSizeMismatch =
    "The anaglyph image is %d x %d pixels but the left image is %d x %d: both must have the same size";

// Refuses a run whose left picture or anaglyph is missing, or whose two
// pictures differ in size, before anything is changed.
void CheckReconstructionInputs(const Bitmap& left, const Bitmap& anaglyph);

// Sizes `upsampled` to (2W - 1) x (2H - 1) for the W x H left picture and fills
// it with the half-pixel picture.
void BuildUpsampledLeft(Bitmap& left, Bitmap& upsampled);

// Gives `result` the left picture's size, width first, then height; pixels the
// old and new sizes share keep their content, new ones are white.
void SizeResultLike(const Bitmap& left, Bitmap& result);

}  // namespace stereomend
