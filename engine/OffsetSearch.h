#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "OffsetBox.h"
#include "OffsetMap.h"
#include "OrderedBandRunner.h"
#include "Raster.h"
#include "SearchKernel.h"

namespace stereomend {

// The anaglyph and the half-pixel picture of one picture size.
struct SearchPictures {
    RasterView anaglyph;
    RasterView upsampled;
};

// The pixels a search of offsets covers, searched in tiles of at most
// kWideTileRows by kWideTileColumns.
struct SearchArea {
    int firstColumn;
    int lastColumn;
    int firstRow;
    int lastRow;

    bool IsEmpty() const { return firstColumn > lastColumn || firstRow > lastRow; }
    bool Contains(int x, int y) const { return x >= firstColumn && x <= lastColumn && y >= firstRow && y <= lastRow; }
    int TileColumns() const { return (lastColumn - firstColumn + kWideTileColumns) / kWideTileColumns; }
    int Bands() const { return (lastRow - firstRow + kWideTileRows) / kWideTileRows; }
    // The tile `tile` of band `band`, in these pictures.
    TileArea Tile(const SearchPictures& pictures, int band, int tile) const;
};

// The pixels of a picture at least `margin` pixels from each side.
SearchArea AreaWithMargin(int width, int height, int margin);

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
    // window's reach of the rectangle must lie inside the picture. With
    // `costs`, each pixel's cost per weight goes there too, at its own row.
    void Search(const TileArea& area, const CandidatesOfPixel& candidatesOf, OffsetMap& offsets, int mapRow,
                CostMap* costs = nullptr);
    void Search(const TileArea& area, const CandidatesOfPixel& candidatesOf, OffsetMap& offsets) {
        Search(area, candidatesOf, offsets, area.firstRow);
    }

private:
    struct Scratch;
    int GiveLists(const TileArea& area, const CandidatesOfPixel& candidatesOf);
    int KeepList(int pixel, const OffsetBox* given, int givenCount, int listCount);

    std::unique_ptr<Scratch> scratch_;
};

// A tile search for each thread of a search, kept from one area to the next.
using OffsetTileSearches = PerThread<OffsetTileSearch>;

// Searches a whole area on `threadCount` threads (0: one per processor the
// process may use), calling `afterTile` on the calling thread after each tile
// in order; true from it stops the search, and then false is returned.
bool SearchWholeArea(const SearchPictures& pictures, const SearchArea& area, const CandidatesOfPixel& candidatesOf,
                     OffsetMap& offsets, int threadCount, OffsetTileSearches& searches,
                     const std::function<bool()>& afterTile);

// The offsets the standard search (ReconstructRightImage) chooses, found
// again on their own for a picture of them.
OffsetMap StandardSearchOffsets(const RasterView& anaglyph, const RasterView& upsampled, int threadCount = 0);

}  // namespace stereomend
