#pragma once

#include <cstdint>

#include "OffsetMap.h"
#include "ReconstructRightImage.h"

namespace stereomend {

// What the standard search saw besides the result: the pixels it computed
// and how many of them matched at the edge of its reach (MatchedAtReachEdge).
// Many such pixels say that the shifts between the eyes go beyond what it
// searches.
struct ReachFindings {
    std::int64_t computedPixels = 0;
    std::int64_t reachEdgePixels = 0;

    // The share of the computed pixels at the reach's edge, in per cent; 0
    // when none was computed.
    double ReachEdgePercent() const {
        return computedPixels == 0 ? 0.0 : 100.0 * static_cast<double>(reachEdgePixels) / computedPixels;
    }
};

// The search of ReconstructRightImage, word for word the same result, computed
// with vector instructions on `threadCount` threads (0: one per processor the
// process may use). The calling thread takes part and is the only one that calls
// `afterRow` and writes `result`; other threads compute bands of rows ahead in
// scratch memory, at most a few bands ahead of the last row handed over.
// With `offsets` or `costs`, each computed pixel's offset and cost per weight
// go there too (the maps are made the picture's size), a row's by the time
// `afterRow` is called for it; asking for them costs no second pass. When `findings` is given and the search runs to its end,
// it receives what the search saw; a stopped search leaves it untouched.
void ReconstructRightImageFast(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result,
                               const RowHook& afterRow, int threadCount = 0, OffsetMap* offsets = nullptr,
                               CostMap* costs = nullptr, ReachFindings* findings = nullptr);

}  // namespace stereomend
