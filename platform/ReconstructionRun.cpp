#include "ReconstructionRun.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "FastSearch.h"
#include "FilledText.h"
#include "KindReconstruction.h"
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
        throw std::runtime_error(
            FilledText(kRunSizeMismatch, anaglyph.Width(), anaglyph.Height(), left.Width(), left.Height()));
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
    throw std::runtime_error(FilledText(kLeftPictureTooLargeForRun, megapixels, mostMegapixels));
}

void BuildUpsampledLeft(Bitmap& left, Bitmap& upsampled) {
    upsampled.Recreate(2 * left.Width() - 1, 2 * left.Height() - 1);
    UpsampleLeftImage(left.View(), upsampled.View());
}

void SizeResultLike(const Bitmap& left, Bitmap& result) { result.Recreate(left.Width(), left.Height()); }

namespace {

// The kind `anaglyph` chooses for these pictures, detecting it when asked.
AnaglyphMatrices ChosenAnaglyphMatrices(const RasterView& left, const RasterView& anaglyphPicture,
                                        const AnaglyphChoice& anaglyph) {
    if (anaglyph.matrices)
        return *anaglyph.matrices;
    const std::optional<AnaglyphKind> kind = DetectAnaglyphKind(left, anaglyphPicture);
    if (anaglyph.detected)
        anaglyph.detected(kind ? FilledText(kAnaglyphDetected, DisplayNameOfKind(*kind)) : kAnaglyphNotDetected);
    return MatricesOfKind(kind.value_or(AnaglyphKind::Colour));
}

}  // namespace

bool RunReconstruction(const RunPictures& pictures, SearchKind search, const PairWarningHook& goOnDespite,
                       const std::function<void()>& picturesSized, const RowHook& afterRow, OffsetMap* offsets,
                       const AnaglyphChoice& anaglyph, int threadCount) {
    CheckReconstructionInputs(pictures.left, pictures.anaglyph);
    AnaglyphReading reading(ChosenAnaglyphMatrices(pictures.left.View(), pictures.anaglyph.View(), anaglyph));
    if (goOnDespite) {
        const std::optional<PairWarningDetails> warning =
            PairWarningFor(pictures.left.View(), pictures.anaglyph.View(), reading);
        if (warning) {
            switch (goOnDespite(*warning)) {
            case PairAnswer::GoOn:
                break;
            case PairAnswer::Cancel:
                return false;
            case PairAnswer::UseBetterKind:
                if (warning->betterKind)
                    reading = AnaglyphReading(MatricesOfKind(*warning->betterKind));
                break;
            }
        }
    }
    BuildUpsampledLeft(pictures.left, pictures.upsampled);
    SizeResultLike(pictures.left, pictures.result);
    if (picturesSized)
        picturesSized();
    if (!reading.IsColour()) {
        ReconstructRightImageOfKind(reading, pictures.anaglyph.View(), pictures.left.View(), pictures.upsampled.View(),
                                    pictures.result.View(), search == SearchKind::Wide, afterRow, offsets, threadCount);
        return true;
    }
    switch (search) {
    case SearchKind::Standard: {
        bool stopped = false;
        ReconstructRightImageFast(pictures.anaglyph.View(), pictures.upsampled.View(), pictures.result.View(),
                                  [&](int row) { return stopped = afterRow(row); }, threadCount);
        if (offsets && !stopped)
            *offsets = StandardSearchOffsets(pictures.anaglyph.View(), pictures.upsampled.View(), threadCount);
        break;
    }
    case SearchKind::Wide:
        ReconstructRightImageWide(pictures.anaglyph.View(), pictures.upsampled.View(), pictures.result.View(),
                                  afterRow, threadCount, offsets);
        break;
    }
    return true;
}

}  // namespace stereomend
