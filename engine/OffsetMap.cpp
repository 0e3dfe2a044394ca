/*
 * Turns the results of an offset search into maps and grey pictures. The constructors size the
 * maps and fill them with the values that mean nothing was found. Both drawing functions pass over
 * the map twice, first to find the range of values and then to spread the greys over it, so a
 * grey's meaning depends on the picture it stands in.
 */
#include "OffsetMap.h"

#include <algorithm>
#include <cmath>

namespace stereomend {

OffsetMap::OffsetMap(int mapWidth, int mapHeight)
    : width(mapWidth),
      height(mapHeight),
      vertical(static_cast<std::size_t>(mapWidth) * mapHeight, 0),
      horizontal(static_cast<std::size_t>(mapWidth) * mapHeight, 0),
      computed(static_cast<std::size_t>(mapWidth) * mapHeight, 0) {}

CostMap::CostMap(int mapWidth, int mapHeight, bool keepOffsets)
    : width(mapWidth),
      height(mapHeight),
      perWeight(static_cast<std::size_t>(mapWidth) * mapHeight, kNoCost),
      withOffsets(keepOffsets),
      horizontal(keepOffsets ? static_cast<std::size_t>(mapWidth) * mapHeight : 0, 0) {}

void DrawCosts(const CostMap& costs, const RasterView& picture) {
    float highest = 0.0f;
    for (const float cost : costs.perWeight)
        highest = std::max(highest, cost);
    constexpr PixelWord kMarginBlue = 0x2040C0;
    for (int y = 0; y < costs.height; ++y) {
        PixelWord* row = picture.Row(y);
        for (int x = 0; x < costs.width; ++x) {
            const float cost = costs.perWeight[costs.Index(x, y)];
            // The test must come before the scaling: kNoCost is -1 and would otherwise become a
            // negative grey.
            if (cost < 0.0f) {
                row[x] = kMarginBlue;
                continue;
            }
            // With a highest cost of 200, a cost of 50 gives 63.75 and is drawn as grey 64. When
            // every cost is zero or missing, the check avoids dividing by zero.
            const int grey = highest > 0.0f ? static_cast<int>(std::lround(255.0 * cost / highest)) : 0;
            row[x] = static_cast<PixelWord>(grey) * 0x010101u;
        }
    }
}

void DrawHorizontalOffsets(const OffsetMap& offsets, const RasterView& picture) {
    int lowest = 0;
    int highest = 0;
    bool any = false;
    for (std::size_t i = 0; i < offsets.horizontal.size(); ++i) {
        if (!offsets.computed[i])
            continue;
        // The first computed pixel replaces the starting zeros, so a map whose offsets run from 10
        // to 20 isn't stretched down to 0.
        lowest = any ? std::min(lowest, offsets.horizontal[i]) : offsets.horizontal[i];
        highest = any ? std::max(highest, offsets.horizontal[i]) : offsets.horizontal[i];
        any = true;
    }
    // The darkest grey stays well apart from the black of pixels without one.
    constexpr int kDarkest = 32;
    constexpr int kLightest = 255;
    for (int y = 0; y < offsets.height; ++y) {
        PixelWord* row = picture.Row(y);
        for (int x = 0; x < offsets.width; ++x) {
            const std::size_t at = offsets.Index(x, y);
            // Offsets from -10 to 30 put 0 at 32 + 10 * 223 / 40 = 87. A single offset throughout
            // would divide by zero, so it gets the middle grey 143.
            int grey = 0;
            if (offsets.computed[at])
                grey = highest == lowest ? (kDarkest + kLightest) / 2
                                         : kDarkest + static_cast<int>((static_cast<std::int64_t>(offsets.horizontal[at]) - lowest) *
                                                                           (kLightest - kDarkest) / (highest - lowest));
            row[x] = static_cast<PixelWord>(grey) * 0x010101u;
        }
    }
}

}  // namespace stereomend
