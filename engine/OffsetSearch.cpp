#include "OffsetSearch.h"

#include <algorithm>
#include <utility>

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
    int listStarts[kPixels + 1];
    std::uint16_t listOfPixel[kPixels];
    // The boxes given to the pixels of this row and the row above.
    OffsetBox given[2][kWideTileColumns][kMaxPixelBoxes];
    int givenCount[2][kWideTileColumns];
    std::int32_t bestK[kPixels];
    std::int32_t bestL[kPixels];
};

OffsetTileSearch::OffsetTileSearch() : scratch_(std::make_unique<Scratch>()) {}
OffsetTileSearch::~OffsetTileSearch() = default;

void OffsetTileSearch::Search(const TileArea& area, const CandidatesOfPixel& candidatesOf, OffsetMap& offsets,
                              int mapRow) {
    Scratch& s = *scratch_;
    const int firstRow = area.firstRow;
    const int rowCount = area.rowCount;
    const int firstColumn = area.firstColumn;
    const int columnCount = area.columnCount;
    int listCount = 0;
    s.listStarts[0] = 0;
    for (int row = 0; row < rowCount; ++row) {
        int lastGiven = -1;  // the column of the row's last pixel that was given boxes
        for (int column = 0; column < columnCount; ++column) {
            const int pixel = row * kWideTileColumns + column;
            const int x = firstColumn + column;
            const int y = firstRow + row;
            OffsetBox* given = s.given[row % 2][column];
            int givenCount = candidatesOf(x, y, given);
            if (givenCount == kSameAsBlockStart) {
                const int startRow = (y & ~1) - firstRow;
                const int startColumn = (x & ~1) - firstColumn;
                if (startRow >= 0 && startColumn >= 0) {
                    s.listOfPixel[pixel] = s.listOfPixel[startRow * kWideTileColumns + startColumn];
                    s.givenCount[row % 2][column] = kSameAsBlockStart;  // matches no other pixel's
                    continue;
                }
                givenCount = candidatesOf(x & ~1, y & ~1, given);
            }
            s.givenCount[row % 2][column] = givenCount;
            // Mostly the last pixel to the left that was given boxes, or the
            // pixel above, was given the same ones.
            const auto givenAlike = [&](int otherRow, int otherColumn) {
                return s.givenCount[otherRow % 2][otherColumn] == givenCount &&
                       std::equal(given, given + givenCount, s.given[otherRow % 2][otherColumn]);
            };
            const int left = std::exchange(lastGiven, column);
            if (left >= 0 && givenAlike(row, left)) {
                s.listOfPixel[pixel] = s.listOfPixel[row * kWideTileColumns + left];
                continue;
            }
            if (row > 0 && givenAlike(row - 1, column)) {
                s.listOfPixel[pixel] = s.listOfPixel[pixel - kWideTileColumns];
                continue;
            }
            // The pixel's boxes go after the lists so far; neighbours often
            // bring the same box, once is enough.
            OffsetBox* kept = s.boxes + s.listStarts[listCount];
            int count = 0;
            for (int i = 0; i < givenCount; ++i) {
                const OffsetBox& box = given[i];
                if (box.IsEmpty() || std::find(kept, kept + count, box) != kept + count)
                    continue;
                kept[count++] = box;
            }
            // Mostly the pixel to the left or above has the same list.
            const auto sameAs = [&](int other) {
                const int list = s.listOfPixel[other];
                return std::equal(kept, kept + count, s.boxes + s.listStarts[list], s.boxes + s.listStarts[list + 1]);
            };
            if (column > 0 && sameAs(pixel - 1)) {
                s.listOfPixel[pixel] = s.listOfPixel[pixel - 1];
            } else if (row > 0 && sameAs(pixel - kWideTileColumns)) {
                s.listOfPixel[pixel] = s.listOfPixel[pixel - kWideTileColumns];
            } else {
                s.listOfPixel[pixel] = static_cast<std::uint16_t>(listCount);
                ++listCount;
                s.listStarts[listCount] = s.listStarts[listCount - 1] + count;
            }
        }
    }

    WideSearchTile tile;
    static_cast<TileArea&>(tile) = area;
    tile.boxes = s.boxes;
    tile.listStarts = s.listStarts;
    tile.listCount = listCount;
    tile.listOfPixel = s.listOfPixel;
    tile.bestK = s.bestK;
    tile.bestL = s.bestL;
    SearchWideTileFast(tile, s.kernel);

    for (int row = 0; row < rowCount; ++row) {
        for (int column = 0; column < columnCount; ++column) {
            const int pixel = row * kWideTileColumns + column;
            const std::size_t index = offsets.Index(firstColumn + column, mapRow + row);
            offsets.vertical[index] = s.bestK[pixel];
            offsets.horizontal[index] = s.bestL[pixel];
            const int list = s.listOfPixel[pixel];
            offsets.computed[index] = s.listStarts[list + 1] > s.listStarts[list] ? 1 : 0;
        }
    }
}

}  // namespace stereomend
