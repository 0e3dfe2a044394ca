#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "LargePageAllocator.h"
#include "Raster.h"
#include "SearchKernel.h"

namespace stereomend {

// The offset the search chose for every pixel of a picture, in half pixels:
// vertical k and horizontal l. Pixels the search did not compute hold 0 and
// are not marked as computed.
struct OffsetMap {
    int width = 0;
    int height = 0;
    LargeVector<std::int32_t> vertical;
    LargeVector<std::int32_t> horizontal;
    LargeVector<std::uint8_t> computed;

    OffsetMap() = default;
    OffsetMap(int mapWidth, int mapHeight);
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
};

// The anaglyph and the half-pixel picture of one picture size.
struct SearchPictures {
    RasterView anaglyph;
    RasterView upsampled;
};

// The candidates of pixel (x, y): it fills up to kMaxPixelBoxes boxes and
// returns how many. Boxes may overlap; each candidate is tried once. It may
// instead return kSameAsBlockStart, filling nothing, when the pixel tries
// just what the first pixel of its 2 x 2 block, (x & ~1, y & ~1), tries.
using CandidatesOfPixel = std::function<int(int x, int y, OffsetBox* boxes)>;
inline constexpr int kSameAsBlockStart = -1;

// The best candidate of every pixel of a tile, with the standard search's
// cost, windows and tie rule: the lowest cost, and among equal costs the
// smallest k, then the smallest l. Holds the working memory of one thread.
class OffsetTileSearch {
public:
    OffsetTileSearch();
    ~OffsetTileSearch();
    OffsetTileSearch(const OffsetTileSearch&) = delete;
    OffsetTileSearch& operator=(const OffsetTileSearch&) = delete;

    // Searches a rectangle of at most a wide search tile and writes the
    // choices into `offsets`, the rectangle's first row into row `mapRow` (a
    // map may hold a few bands of rows in turn). The anaglyph within the large
    // window's reach of the rectangle must lie inside the picture.
    void Search(const TileArea& area, const CandidatesOfPixel& candidatesOf, OffsetMap& offsets, int mapRow);
    void Search(const TileArea& area, const CandidatesOfPixel& candidatesOf, OffsetMap& offsets) {
        Search(area, candidatesOf, offsets, area.firstRow);
    }

private:
    struct Scratch;
    std::unique_ptr<Scratch> scratch_;
};

}  // namespace stereomend
