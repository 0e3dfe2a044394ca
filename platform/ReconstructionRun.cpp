#include "ReconstructionRun.h"

#include <cstdio>
#include <stdexcept>

#include "Messages.h"
#include "UpsampleLeftImage.h"

namespace stereomend {

void CheckReconstructionInputs(const Bitmap& left, const Bitmap& anaglyph) {
    if (left.IsEmpty())
        throw std::runtime_error(kNoLeftImage);
    if (anaglyph.IsEmpty())
        throw std::runtime_error(kNoAnaglyphImage);
    if (anaglyph.Width() != left.Width() || anaglyph.Height() != left.Height()) {
        char message[256];
        std::snprintf(message, sizeof message, kRunSizeMismatch, anaglyph.Width(), anaglyph.Height(), left.Width(),
                      left.Height());
        throw std::runtime_error(message);
    }
}

void BuildUpsampledLeft(Bitmap& left, Bitmap& upsampled) {
    upsampled.SetWidth(2 * left.Width() - 1);
    upsampled.SetHeight(2 * left.Height() - 1);
    UpsampleLeftImage(left.View(), upsampled.View());
}

void SizeResultLike(const Bitmap& left, Bitmap& result) {
    result.SetWidth(left.Width());
    result.SetHeight(left.Height());
}

void RunReconstruction(const RunPictures& pictures, SearchKind search, const std::function<void()>& picturesSized,
                       const RowHook& afterRow) {
    CheckReconstructionInputs(pictures.left, pictures.anaglyph);
    BuildUpsampledLeft(pictures.left, pictures.upsampled);
    SizeResultLike(pictures.left, pictures.result);
    if (picturesSized)
        picturesSized();
    switch (search) {
    case SearchKind::Standard:
        ReconstructRightImage(pictures.anaglyph.View(), pictures.upsampled.View(), pictures.result.View(), afterRow);
        break;
    }
}

}  // namespace stereomend
