#include "OffsetSearch.h"

#include <algorithm>

namespace stereomend {

OffsetMap::OffsetMap(int mapWidth, int mapHeight)
    : width(mapWidth),
      height(mapHeight),
      vertical(static_cast<std::size_t>(mapWidth) * mapHeight, 0),
      horizontal(static_cast<std::size_t>(mapWidth) * mapHeight, 0),
      computed(static_cast<std::size_t>(mapWidth) * mapHeight, 0) {}

struct OffsetTileSearch::Scratch {
    static constexpr int kPixels = kWideTileRows * kWideTileColumns;
    SearchScratch kernel;
    OffsetBox boxes[kPixels * kMaxPixelBoxes];
    int boxCounts[kPixels];
    std::int32_t bestK[kPixels];
    std::int32_t bestL[kPixels];
};

OffsetTileSearch::OffsetTileSearch() : scratch_(std::make_unique<Scratch>()) {}
OffsetTileSearch::~OffsetTileSearch() = default;

void OffsetTileSearch::Search(const SearchPictures& pictures, int firstColumn, int firstRow, int columnCount,
                              int rowCount, const CandidatesOfPixel& candidatesOf, OffsetMap& offsets) {
    Scratch& s = *scratch_;
    for (int row = 0; row < rowCount; ++row) {
        for (int column = 0; column < columnCount; ++column) {
            const int pixel = row * kWideTileColumns + column;
            OffsetBox* kept = s.boxes + pixel * kMaxPixelBoxes;
            OffsetBox given[kMaxPixelBoxes];
            const int givenCount = candidatesOf(firstColumn + column, firstRow + row, given);
            // Neighbours often bring the same box; once is enough.
            int count = 0;
            for (int i = 0; i < givenCount; ++i) {
                const OffsetBox& box = given[i];
                if (box.IsEmpty() || std::find(kept, kept + count, box) != kept + count)
                    continue;
                kept[count++] = box;
            }
            s.boxCounts[pixel] = count;
        }
    }

    WideSearchTile tile;
    tile.anaglyph = pictures.anaglyph;
    tile.upsampled = pictures.upsampled;
    tile.firstRow = firstRow;
    tile.rowCount = rowCount;
    tile.firstColumn = firstColumn;
    tile.columnCount = columnCount;
    tile.boxes = s.boxes;
    tile.boxCounts = s.boxCounts;
    tile.bestK = s.bestK;
    tile.bestL = s.bestL;
    SearchWideTileFast(tile, s.kernel);

    for (int row = 0; row < rowCount; ++row) {
        for (int column = 0; column < columnCount; ++column) {
            const int pixel = row * kWideTileColumns + column;
            const std::size_t index = offsets.Index(firstColumn + column, firstRow + row);
            offsets.vertical[index] = s.bestK[pixel];
            offsets.horizontal[index] = s.bestL[pixel];
            offsets.computed[index] = s.boxCounts[pixel] > 0 ? 1 : 0;
        }
    }
}

}  // namespace stereomend
