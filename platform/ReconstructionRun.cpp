#include "ReconstructionRun.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "Messages.h"
#include "PairCheck.h"
#include "UpsampleLeftImage.h"
#include "WideSearch.h"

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
    CheckRunFitsTheLimit(left.Width(), left.Height());
}

void CheckRunFitsTheLimit(int width, int height) {
    const std::int64_t upsampledPixels = (2 * std::int64_t{width} - 1) * (2 * std::int64_t{height} - 1);
    if (upsampledPixels <= Bitmap::kMaxPixelCount)
        return;
    // Whatever its shape, a picture refused here has more megapixels than the
    // limit's quarter: rounding its count up and the limit down keeps the two
    // figures apart.
    constexpr std::int64_t kMega = 1000000;
    const long long megapixels = (std::int64_t{width} * height + kMega - 1) / kMega;
    const long long mostMegapixels = Bitmap::kMaxPixelCount / 4 / kMega;
    char message[256];
    std::snprintf(message, sizeof message, kLeftPictureTooLargeForRun, megapixels, mostMegapixels);
    throw std::runtime_error(message);
}

void BuildUpsampledLeft(Bitmap& left, Bitmap& upsampled) {
    upsampled.Recreate(2 * left.Width() - 1, 2 * left.Height() - 1);
    UpsampleLeftImage(left.View(), upsampled.View());
}

void SizeResultLike(const Bitmap& left, Bitmap& result) { result.Recreate(left.Width(), left.Height()); }

bool RunReconstruction(const RunPictures& pictures, SearchKind search, const PairWarningHook& goOnDespite,
                       const std::function<void()>& picturesSized, const RowHook& afterRow, OffsetMap* offsets) {
    CheckReconstructionInputs(pictures.left, pictures.anaglyph);
    if (goOnDespite) {
        const std::optional<std::string> warning = PairWarning(pictures.left.View(), pictures.anaglyph.View());
        if (warning && !goOnDespite(*warning))
            return false;
    }
    BuildUpsampledLeft(pictures.left, pictures.upsampled);
    SizeResultLike(pictures.left, pictures.result);
    if (picturesSized)
        picturesSized();
    switch (search) {
    case SearchKind::Standard: {
        bool stopped = false;
        ReconstructRightImage(pictures.anaglyph.View(), pictures.upsampled.View(), pictures.result.View(),
                              [&](int row) { return stopped = afterRow(row); });
        if (offsets && !stopped)
            *offsets = StandardSearchOffsets(pictures.anaglyph.View(), pictures.upsampled.View());
        break;
    }
    case SearchKind::Wide:
        ReconstructRightImageWide(pictures.anaglyph.View(), pictures.upsampled.View(), pictures.result.View(),
                                  afterRow, 0, offsets);
        break;
    }
    return true;
}

}  // namespace stereomend
