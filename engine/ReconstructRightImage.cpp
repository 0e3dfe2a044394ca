/*
 * Checks that the three rasters of a search fit together, and offers the search under a stable
 * name by passing its arguments on to ReconstructRightImageFast.
 */
#include "ReconstructRightImage.h"

#include <stdexcept>

#include "Messages.h"
#include "FastSearch.h"

namespace stereomend {

// Heights are tested first, so a raster with fewer than two rows is reported as such even when its
// size mismatches too.
void CheckSearchArguments(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result) {
    // The row distance of each raster is learnt from its rows 0 and 1.
    for (const RasterView* raster : {&anaglyph, &upsampled, &result})
        if (raster->height < 2)
            throw std::runtime_error(kScanLineIndexOutOfRange);
    if (anaglyph.width != result.width || anaglyph.height != result.height)
        throw std::runtime_error(kAnaglyphSizeMismatch);
    // One sample between each two neighbours: 100 pixels need 199.
    if (upsampled.width != 2 * result.width - 1 || upsampled.height != 2 * result.height - 1)
        throw std::invalid_argument("ReconstructRightImage: the upsampled picture has the wrong size");
}

void ReconstructRightImage(const RasterView& anaglyph, const RasterView& upsampled,
                           const RasterView& result, const RowHook& afterRow) {
    ReconstructRightImageFast(anaglyph, upsampled, result, afterRow);
}

}  // namespace stereomend
