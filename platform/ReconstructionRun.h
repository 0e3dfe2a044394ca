#pragma once

#include <functional>

#include "Bitmap.h"
#include "ReconstructRightImage.h"

namespace stereomend {

// Refuses a run whose left picture or anaglyph is missing, or whose two
// pictures differ in size, before anything is changed.
void CheckReconstructionInputs(const Bitmap& left, const Bitmap& anaglyph);

// Sizes `upsampled` to (2W - 1) x (2H - 1) for the W x H left picture and fills
// it with the half-pixel picture.
void BuildUpsampledLeft(Bitmap& left, Bitmap& upsampled);

// Gives `result` the left picture's size, width first, then height; pixels the
// old and new sizes share keep their content, new ones are white.
void SizeResultLike(const Bitmap& left, Bitmap& result);

// Which search a run uses.
enum class SearchKind { Standard };

// The pictures a run borrows for its whole duration. It reads the left
// picture and the anaglyph, rebuilds the half-pixel picture and sizes the
// result before writing it row by row.
struct RunPictures {
    Bitmap& left;
    Bitmap& anaglyph;
    Bitmap& upsampled;
    Bitmap& result;
};

// One reconstruction run, the same for the window and the batch command:
// refuses missing or mismatched pictures before anything is changed, builds
// the half-pixel picture, sizes the result, calls `picturesSized` (the window
// sizes its controls then), and searches, calling `afterRow` after each row.
void RunReconstruction(const RunPictures& pictures, SearchKind search, const std::function<void()>& picturesSized,
                       const RowHook& afterRow);

}  // namespace stereomend
