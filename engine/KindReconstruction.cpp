#include "KindReconstruction.h"

#include "FastSearch.h"
#include "LargePageAllocator.h"
#include "MatchWindow.h"
#include "UpsampleLeftImage.h"
#include "WideSearch.h"

namespace stereomend {

void ReconstructRightImageOfKind(const AnaglyphReading& reading, const RasterView& anaglyph, const RasterView& left,
                                 const RasterView& upsampled, const RasterView& result, bool wideSearch,
                                 const RowHook& afterRow, OffsetMap* offsets, int threadCount, CostMap* costs,
                                 ReachFindings* findings) {
    CheckSearchArguments(anaglyph, upsampled, result);
    PixelVector targetWords(static_cast<std::size_t>(anaglyph.width) * anaglyph.height);
    const RasterView target{targetWords.data(), anaglyph.width, anaglyph.width, anaglyph.height};
    reading.PrepareTarget(anaglyph, left, target);
    reading.PrepareCandidates(upsampled);

    const bool scales = reading.ScalesMatchedGreenBlue();
    const int firstColumn = kSearchMargin;
    const int lastColumn = result.width - 1 - kSearchMargin;
    // The search leaves the matched place's red in each row. Where green and
    // blue scale the matched place's, a black place stands in until the
    // offsets are known, which makes them grey that meets the equation.
    const auto finishRow = [&](int y, const OffsetMap* found) {
        const PixelWord* anaglyphRow = anaglyph.Row(y);
        const PixelWord* leftRow = left.Row(y);
        PixelWord* resultRow = result.Row(y);
        for (int x = firstColumn; x <= lastColumn; ++x) {
            PixelWord matched = 0;
            if (found) {
                const std::size_t at = found->Index(x, y);
                matched = HalfPixelWord(left, 2 * x + found->horizontal[at], 2 * y + found->vertical[at]);
            }
            resultRow[x] = reading.RightPixel(anaglyphRow[x], leftRow[x], Red(resultRow[x]), matched);
        }
    };
    bool stopped = false;
    const RowHook finishing = [&](int row) {
        // The wide search calls before its first row while it searches the coarser levels.
        if (row >= kSearchMargin)
            finishRow(row, nullptr);
        return stopped = afterRow(row);
    };

    OffsetMap ownOffsets;
    OffsetMap* found = offsets ? offsets : (scales ? &ownOffsets : nullptr);
    if (wideSearch)
        ReconstructRightImageWide(target, upsampled, result, finishing, threadCount, found, costs);
    else
        ReconstructRightImageFast(target, upsampled, result, finishing, threadCount, found, costs, findings);
    if (!scales || stopped || found->width == 0)
        return;
    for (int y = kSearchMargin; y <= result.height - 1 - kSearchMargin; ++y)
        finishRow(y, found);
}

}  // namespace stereomend
