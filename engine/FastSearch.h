#pragma once

#include "OffsetMap.h"
#include "ReconstructRightImage.h"

namespace stereomend {

// The search of ReconstructRightImage, word for word the same result, computed
// with vector instructions on `threadCount` threads (0: one per processor the
// process may use). The calling thread takes part and is the only one that calls
// `afterRow` and writes `result`; other threads compute bands of rows ahead in
// scratch memory, at most a few bands ahead of the last row handed over.
// With `offsets` or `costs`, each computed pixel's offset and cost per weight
// go there too (the maps are made the picture's size); asking for them costs
// no second pass.
void ReconstructRightImageFast(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result,
                               const RowHook& afterRow, int threadCount = 0, OffsetMap* offsets = nullptr,
                               CostMap* costs = nullptr);

}  // namespace stereomend
