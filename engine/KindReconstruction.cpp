#include "KindReconstruction.h"

#include <vector>

#include "FastSearch.h"
#include "LargePageAllocator.h"
#include "MatchWindow.h"
#include "UpsampleLeftImage.h"
#include "WideSearch.h"

namespace stereomend {

void ReconstructRightImageOfKind(const AnaglyphReading& reading, const RasterView& anaglyph, const RasterView& left,
                                 const RasterView& upsampled, const RasterView& result, bool wideSearch,
                                 const RowHook& afterRow, OffsetMap* offsets, int threadCount, CostMap* costs,
                                 ReachFindings* findings, const RasterView* searched) {
    CheckSearchArguments(anaglyph, upsampled, result);
    const RasterView& compared = searched ? *searched : anaglyph;
    if (searched)
        CheckSearchArguments(compared, upsampled, result);
    // Where both views are the pictures as they are, the search reads them so.
    PixelVector targetWords;
    RasterView target = compared;
    if (!reading.ViewsAreThePictures()) {
        targetWords = PixelVector(static_cast<std::size_t>(anaglyph.width) * anaglyph.height);
        target = RasterView{targetWords.data(), anaglyph.width, anaglyph.width, anaglyph.height};
        reading.PrepareTarget(compared, left, target);
        reading.PrepareCandidates(upsampled);
    }

    // The search leaves the matched place's red in each row, and hands over
    // a row only once its offsets are in the map, so each row is finished
    // as it comes.
    const bool scales = reading.ScalesMatchedGreenBlue();
    OffsetMap ownOffsets;
    OffsetMap* found = offsets ? offsets : (scales ? &ownOffsets : nullptr);
    const int firstColumn = kSearchMargin;
    const int count = result.width - 2 * kSearchMargin;
    std::vector<PixelWord> matched(scales ? std::max(count, 0) : 0);
    const bool finishes = !reading.SearchGivesTheRightPixel();
    const RowHook finishing = [&](int y) {
        // The wide search calls before its first row while it searches the coarser levels.
        if (!finishes || y < kSearchMargin || count <= 0)
            return afterRow(y);
        if (scales) {
            for (int i = 0; i < count; ++i) {
                const std::size_t at = found->Index(firstColumn + i, y);
                matched[i] = HalfPixelWord(left, 2 * (firstColumn + i) + found->horizontal[at],
                                           2 * y + found->vertical[at]);
            }
        }
        reading.RightRow(anaglyph.Row(y) + firstColumn, left.Row(y) + firstColumn, matched.data(),
                         result.Row(y) + firstColumn, count);
        return afterRow(y);
    };

    if (wideSearch)
        ReconstructRightImageWide(target, upsampled, result, finishing, threadCount, found, costs);
    else
        ReconstructRightImageFast(target, upsampled, result, finishing, threadCount, found, costs, findings);
}

}  // namespace stereomend
