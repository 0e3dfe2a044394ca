/*
 * Searches a picture for each pixel's best offset, tile by tile. For a tile, the candidate boxes
 * of its pixels are first gathered into shared lists, then the kernel searches those lists, and
 * the results are copied from scratch into the maps. A whole area is cut into bands of tiles which
 * a runner hands to threads, each with a tile search of its own, while the caller follows the
 * tiles in order and may stop early.
 */
#include "OffsetSearch.h"

#include <algorithm>
#include <utility>

#include "MatchWindow.h"
#include "OffsetMap.h"
#include "ReconstructRightImage.h"

namespace stereomend {

// List i takes the boxes from listStarts[i] up to listStarts[i + 1], hence the one extra start. A
// pixel adds at most one list of kMaxPixelBoxes boxes, so the array holds even a tile where no two
// pixels share.
struct OffsetTileSearch::Scratch {
    static constexpr int kPixels = kWideTileRows * kWideTileColumns;
    SearchScratch kernel;
    OffsetBox boxes[kPixels * kMaxPixelBoxes];
    int listStarts[kPixels + 1];
    std::uint16_t listOfPixel[kPixels];
    // The boxes given to the pixels of this row and the row above.
    OffsetBox given[2][kWideTileColumns][kMaxPixelBoxes];
    // Either the number of boxes given or kSameAsBlockStart, in which case the boxes beside it
    // must not be read.
    int givenCount[2][kWideTileColumns];
    std::int32_t bestK[kPixels];
    std::int32_t bestL[kPixels];
    std::int32_t bestCost[kPixels];
};

OffsetTileSearch::OffsetTileSearch() : scratch_(std::make_unique<Scratch>()) {}
OffsetTileSearch::~OffsetTileSearch() = default;

// Gives each pixel of the tile its list of boxes; returns the count of
// lists.
int OffsetTileSearch::GiveLists(const TileArea& area, const CandidatesOfPixel& candidatesOf) {
    Scratch& s = *scratch_;
    int listCount = 0;
    s.listStarts[0] = 0;
    for (int row = 0; row < area.rowCount; ++row) {
        int lastGiven = -1;  // the column of the row's last pixel that was given boxes
        for (int column = 0; column < area.columnCount; ++column) {
            const int pixel = row * kWideTileColumns + column;
            const int x = area.firstColumn + column;
            const int y = area.firstRow + row;
            // Two rows are enough because comparisons reach no further than the row above; row % 2
            // overwrites the older one.
            OffsetBox* given = s.given[row % 2][column];
            int givenCount = candidatesOf(x, y, given);
            if (givenCount == kSameAsBlockStart) {
                // Blocks are two by two pixels aligned to the picture, not to the tile. In a tile
                // whose first row is 7, pixel row 7 belongs to a block starting at row 6, so
                // startRow is -1 and the candidates must be asked for again at the block's start.
                // Inside the tile the start was visited earlier, so its list is ready. This relies
                // on a block's first pixel being given real boxes itself.
                const int startRow = (y & ~1) - area.firstRow;
                const int startColumn = (x & ~1) - area.firstColumn;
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
            // The current pixel becomes the row's last given one even if it ends up sharing a
            // list, because its boxes are stored in either case.
            const int left = std::exchange(lastGiven, column);
            // Equal given boxes lead to equal lists, so this comparison spares KeepList its
            // filtering.
            if (left >= 0 && givenAlike(row, left))
                s.listOfPixel[pixel] = s.listOfPixel[row * kWideTileColumns + left];
            else if (row > 0 && givenAlike(row - 1, column))
                s.listOfPixel[pixel] = s.listOfPixel[pixel - kWideTileColumns];
            else
                listCount = KeepList(pixel, given, givenCount, listCount);
        }
    }
    return listCount;
}

// The pixel's boxes go after the lists so far, unless the pixel to the left
// or above has the same list; neighbours often bring the same box, once is
// enough. Returns the count of lists.
int OffsetTileSearch::KeepList(int pixel, const OffsetBox* given, int givenCount, int listCount) {
    Scratch& s = *scratch_;
    // The boxes are written past the last list as a trial. They become a list when listStarts
    // advances below; otherwise the next trial overwrites them.
    OffsetBox* kept = s.boxes + s.listStarts[listCount];
    int count = 0;
    for (int i = 0; i < givenCount; ++i) {
        const OffsetBox& box = given[i];
        // A pixel with nothing but empty boxes ends with a count of 0 and gets an empty list,
        // which later marks it as not computed.
        if (box.IsEmpty() || std::find(kept, kept + count, box) != kept + count)
            continue;
        kept[count++] = box;
    }
    // Comparing with both ends given also checks the lengths, so a list that is merely the
    // beginning of another does not match.
    const auto sameAs = [&](int other) {
        const int list = s.listOfPixel[other];
        return std::equal(kept, kept + count, s.boxes + s.listStarts[list], s.boxes + s.listStarts[list + 1]);
    };
    const int column = pixel % kWideTileColumns;
    if (column > 0 && sameAs(pixel - 1)) {
        s.listOfPixel[pixel] = s.listOfPixel[pixel - 1];
    } else if (pixel >= kWideTileColumns && sameAs(pixel - kWideTileColumns)) {
        s.listOfPixel[pixel] = s.listOfPixel[pixel - kWideTileColumns];
    } else {
        s.listOfPixel[pixel] = static_cast<std::uint16_t>(listCount);
        ++listCount;
        // The end of this list is also the start of the next, which the next call reads as its
        // place to write.
        s.listStarts[listCount] = s.listStarts[listCount - 1] + count;
    }
    return listCount;
}

// The two maps are addressed differently: offsets takes the tile's first row at mapRow, so it may
// cover just part of the picture, while costs is indexed by picture rows. costs may be null.
void OffsetTileSearch::Search(const TileArea& area, const CandidatesOfPixel& candidatesOf, OffsetMap& offsets,
                              int mapRow, CostMap* costs) {
    Scratch& s = *scratch_;
    WideSearchTile tile;
    static_cast<TileArea&>(tile) = area;
    tile.boxes = s.boxes;
    tile.listStarts = s.listStarts;
    tile.listCount = GiveLists(area, candidatesOf);
    tile.listOfPixel = s.listOfPixel;
    tile.bestK = s.bestK;
    tile.bestL = s.bestL;
    tile.bestCost = s.bestCost;
    // The lists must be complete before this call, and the best values and the kernel's window
    // choice are read after it.
    SearchWideTileFast(tile, s.kernel);

    for (int row = 0; row < area.rowCount; ++row) {
        for (int column = 0; column < area.columnCount; ++column) {
            const int pixel = row * kWideTileColumns + column;
            const std::size_t index = offsets.Index(area.firstColumn + column, mapRow + row);
            offsets.vertical[index] = s.bestK[pixel];
            offsets.horizontal[index] = s.bestL[pixel];
            const int list = s.listOfPixel[pixel];
            // An empty list means that the pixel had no candidate to try.
            offsets.computed[index] = s.listStarts[list + 1] > s.listStarts[list] ? 1 : 0;
            if (costs) {
                const std::size_t at = costs->Index(area.firstColumn + column, area.firstRow + row);
                // A negative best cost stands for no cost. Other costs are divided according to
                // the window the pixel used, so that small and large windows compare on one scale.
                costs->perWeight[at] =
                    s.bestCost[pixel] < 0
                        ? kNoCost
                        : CostPerWeight(s.bestCost[pixel], s.kernel.smallWindow[row * kSearchTileColumns + column] != 0);
                costs->KeepOffset(at, s.bestL[pixel]);
            }
        }
    }
}

// The last band and the last tile of a band are cut to what remains: with lastRow 99 and a tile
// starting at row 96, at most 4 rows are left.
TileArea SearchArea::Tile(const SearchPictures& pictures, int band, int tile) const {
    const int tileFirstRow = firstRow + band * kWideTileRows;
    const int tileFirstColumn = firstColumn + tile * kWideTileColumns;
    return {pictures.anaglyph,
            pictures.upsampled,
            tileFirstRow,
            std::min(kWideTileRows, lastRow + 1 - tileFirstRow),
            tileFirstColumn,
            std::min(kWideTileColumns, lastColumn + 1 - tileFirstColumn)};
}

// Both ends are inclusive: a width of 100 with a margin of 6 gives columns 6 to 93. A width of 12
// gives 6 to 5, with the last before the first.
SearchArea AreaWithMargin(int width, int height, int margin) {
    return {margin, width - 1 - margin, margin, height - 1 - margin};
}

// Returns false if afterTile asked to stop, and offsets may then be only partly filled. An empty
// area counts as finished without a call to afterTile.
bool SearchWholeArea(const SearchPictures& pictures, const SearchArea& area, const CandidatesOfPixel& candidatesOf,
                     OffsetMap& offsets, int threadCount, OffsetTileSearches& searches,
                     const std::function<bool()>& afterTile) {
    if (area.IsEmpty())
        return true;
    const int tileColumns = area.TileColumns();
    OrderedBandRunner runner(area.Bands(), tileColumns, ThreadsToUse(threadCount) - 1, 0,
                             [&](int band, int tile, int thread) {
                                 // Tiles do not overlap, so threads write to different pixels of
                                 // the shared map; the scratch is kept apart by thread number.
                                 const TileArea tileArea = area.Tile(pictures, band, tile);
                                 searches.For(thread).Search(tileArea, candidatesOf, offsets);
                             });
    for (int band = 0; band < area.Bands(); ++band) {
        for (int tile = 0; tile < tileColumns; ++tile) {
            // Waiting in this order means afterTile runs on the calling thread, band by band and
            // left to right, whichever tile finishes first.
            runner.WaitForTile(band, tile);
            if (afterTile())
                return false;
        }
    }
    return true;
}

OffsetMap StandardSearchOffsets(const RasterView& anaglyph, const RasterView& upsampled, int threadCount) {
    CheckSearchArguments(anaglyph, upsampled, anaglyph);
    const int width = anaglyph.width;
    OffsetMap offsets(width, anaglyph.height);
    // The box depends on the column alone. At x = 6 the left limit is at most 6 half pixels, and
    // away from the sides both limits reach their constants, so neighbours there share one list.
    const CandidatesOfPixel candidatesOf = [width](int x, int, OffsetBox* boxes) {
        boxes[0] = {-kMaxVerticalOffset, kMaxVerticalOffset, -std::min(kMaxLeftOffset, x),
                    std::min(kMaxRightOffset, width - x)};
        return 1;
    };
    OffsetTileSearches searches(ThreadsToUse(threadCount));
    SearchWholeArea({anaglyph, upsampled}, AreaWithMargin(width, anaglyph.height, kSearchMargin), candidatesOf,
                    offsets, threadCount, searches, [] { return false; });
    return offsets;
}

}  // namespace stereomend
