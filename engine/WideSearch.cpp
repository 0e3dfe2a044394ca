#include "WideSearch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "LargePageAllocator.h"
#include "MatchWindow.h"
#include "OrderedBandRunner.h"
#include "UpsampleLeftImage.h"

namespace stereomend {
namespace {

// Pixels of a coarser level are searched this close to its edges: the large
// window's reach.
constexpr int kCoarseMargin = kLargeWindow.radius;

// Into `half`, half the size of the picture whose pixels are every
// `step`-th word of every `step`-th row of `picture`: each channel the mean
// of a 2 x 2 block, rounded to nearest. Alternate channels are summed side by
// side in 16-bit fields of one word.
void Halve(const RasterView& picture, int step, const RasterView& half, int threadCount) {
    constexpr PixelWord kAlternate = 0x00FF00FF;
    constexpr PixelWord kHalfOfFour = 0x00020002;
    ForBandsOfRows(0, half.height - 1, half.width, threadCount, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y <= lastRow; ++y) {
            const PixelWord* top = picture.Row(2 * step * y);
            const PixelWord* bottom = picture.Row(2 * step * y + step);
            PixelWord* target = half.Row(y);
            for (int x = 0; x < half.width; ++x) {
                const PixelWord a = top[2 * step * x];
                const PixelWord b = top[2 * step * x + step];
                const PixelWord c = bottom[2 * step * x];
                const PixelWord d = bottom[2 * step * x + step];
                const PixelWord blueRed =
                    (a & kAlternate) + (b & kAlternate) + (c & kAlternate) + (d & kAlternate) + kHalfOfFour;
                const PixelWord green = (a >> 8 & kAlternate) + (b >> 8 & kAlternate) + (c >> 8 & kAlternate) +
                                        (d >> 8 & kAlternate) + kHalfOfFour;
                target[x] = ((blueRed >> 2 & kAlternate) | (green >> 2 & kAlternate) << 8) & 0xFFFFFF;
            }
        }
    });
}

// One level of the pyramid: its pictures and the pixels it searches.
struct Level {
    SearchPictures pictures;
    SearchArea area;

    int Width() const { return pictures.anaglyph.width; }
    int Height() const { return pictures.anaglyph.height; }
};

// The pyramid: level 0 is the given pictures, each further level half the
// size of the one before, down to the coarsest width. The coarser levels'
// pictures share one block of memory, so that it can take large pages.
struct Pyramid {
    std::vector<Level> levels;
    PixelVector memory;
};

Pyramid BuildPyramid(const RasterView& anaglyph, const RasterView& upsampled, int threadCount) {
    const int width = anaglyph.width;
    const int height = anaglyph.height;
    Pyramid pyramid{{{{anaglyph, upsampled}, AreaWithMargin(width, height, kSearchMargin)}}, {}};
    std::vector<std::pair<int, int>> coarserSizes;
    std::size_t pyramidWords = 0;
    for (int w = width, h = height; w > kWideCoarsestWidth && h / 2 >= 2 * kCoarseMargin + 8; w /= 2, h /= 2) {
        coarserSizes.emplace_back(w / 2, h / 2);
        pyramidWords += 2 * static_cast<std::size_t>(w / 2) * (h / 2) +
                        static_cast<std::size_t>(2 * (w / 2) - 1) * (2 * (h / 2) - 1);
    }
    pyramid.memory = PixelVector(pyramidWords);
    PixelWord* free = pyramid.memory.data();
    const auto take = [&](int pictureWidth, int pictureHeight) {
        const RasterView view{free, pictureWidth, pictureWidth, pictureHeight};
        free += static_cast<std::size_t>(pictureWidth) * pictureHeight;
        return view;
    };
    // Column 2x of the half-pixel picture's even rows is the left picture.
    RasterView finerAnaglyph = anaglyph;
    RasterView finerLeft = upsampled;
    int step = 2;
    for (const auto& [levelWidth, levelHeight] : coarserSizes) {
        const RasterView levelAnaglyph = take(levelWidth, levelHeight);
        Halve(finerAnaglyph, 1, levelAnaglyph, threadCount);
        const RasterView levelLeft = take(levelWidth, levelHeight);
        Halve(finerLeft, step, levelLeft, threadCount);
        const RasterView levelUpsampled = take(2 * levelWidth - 1, 2 * levelHeight - 1);
        // Each row of the halved left picture makes two of the half-pixel one.
        ForBandsOfRows(0, levelHeight - 1, 4 * levelWidth, threadCount, [&](int firstRow, int lastRow) {
            UpsampleLeftImageRows(levelLeft, levelUpsampled, firstRow, lastRow);
        });
        pyramid.levels.push_back(
            {{levelAnaglyph, levelUpsampled}, AreaWithMargin(levelWidth, levelHeight, kCoarseMargin)});
        finerAnaglyph = levelAnaglyph;
        finerLeft = levelLeft;
        step = 1;
    }
    return pyramid;
}

// The candidates of the coarsest level: every offset within the reach.
CandidatesOfPixel EveryOffsetInReach(const Level& level) {
    const OffsetBox reach = WideReach(level.Width(), level.Height());
    return [reach, width = level.Width(), height = level.Height()](int x, int y, OffsetBox* boxes) {
        boxes[0] = AllowedOffsets(x, y, width, height, reach);
        return 1;
    };
}

// The candidates of a finer level, from the offsets its coarser level chose.
// The function keeps the level's flags.
CandidatesOfPixel AroundCoarseOffsets(const Level& level, const Level& coarseLevel, const OffsetMap& coarser,
                                      const RefineReach& refine, int threadCount) {
    RefineLevel refineLevel{level.Width(), level.Height(), WideReach(level.Width(), level.Height()), refine,
                            &coarser,      coarseLevel.area, nullptr};
    auto flags = std::make_shared<const LargeVector<std::uint8_t>>(CoarseFlags(refineLevel, threadCount));
    refineLevel.flags = flags->data();
    return [refineLevel, flags](int x, int y, OffsetBox* boxes) { return RefineBoxesOfPixel(refineLevel, x, y, boxes); };
}

// Composes the result's rows of one band of the finest level from their
// offsets, the band's first row in map row `mapRow`, with `afterRow` after
// each; false when it asked to stop.
bool ComposeBand(const Level& level, const OffsetMap& found, int band, int mapRow, const RasterView& result,
                 const RowHook& afterRow) {
    const SearchArea& area = level.area;
    const RasterView& anaglyph = level.pictures.anaglyph;
    const RasterView& upsampled = level.pictures.upsampled;
    const int firstRow = area.firstRow + band * kWideTileRows;
    const int lastRow = std::min(area.lastRow, firstRow + kWideTileRows - 1);
    for (int y = firstRow; y <= lastRow; ++y) {
        const PixelWord* anaglyphRow = anaglyph.Row(y);
        PixelWord* resultRow = result.Row(y);
        for (int x = area.firstColumn; x <= area.lastColumn; ++x) {
            const std::size_t at = found.Index(x, mapRow + y - firstRow);
            resultRow[x] = (anaglyphRow[x] & (kGreenMask | kBlueMask)) |
                           (upsampled.At(2 * x + found.horizontal[at], 2 * y + found.vertical[at]) & kRedMask);
        }
        if (afterRow(y))
            return false;
    }
    return true;
}

// The finest level hands its rows over as its bands are done. Its map holds
// only a few bands of rows at a time, taking turns, unless the caller wants
// every offset: then the caller's map is filled, each row before it is
// handed over.
void SearchFinestLevel(const Level& level, const CandidatesOfPixel& candidatesOf, const RasterView& result,
                       const RowHook& afterRow, int threadCount, OffsetTileSearches& searches, OffsetMap* offsets,
                       CostMap* costs) {
    const SearchArea& area = level.area;
    const int threads = std::min(ThreadsToUse(threadCount), area.Bands() * area.TileColumns());
    const int bandSlots = offsets ? 0 : 2 * threads;
    // The caller's map has the picture's size already.
    OffsetMap bandsOfOffsets;
    if (!offsets)
        bandsOfOffsets = OffsetMap(level.Width(), bandSlots * kWideTileRows);
    OffsetMap& found = offsets ? *offsets : bandsOfOffsets;
    const auto mapRow = [&](int band) {
        return bandSlots == 0 ? area.firstRow + band * kWideTileRows : band % bandSlots * kWideTileRows;
    };
    OrderedBandRunner runner(area.Bands(), area.TileColumns(), threads - 1, bandSlots,
                             [&](int band, int tile, int thread) {
                                 searches.For(thread).Search(area.Tile(level.pictures, band, tile), candidatesOf,
                                                             found, mapRow(band), costs);
                             });
    for (int band = 0; band < area.Bands(); ++band) {
        runner.WaitForBand(band);
        if (!ComposeBand(level, found, band, mapRow(band), result, afterRow))
            return;
        runner.ReleaseBand(band);
    }
}

}  // namespace

void ReconstructRightImageWide(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result,
                               const RowHook& afterRow, int threadCount, OffsetMap* offsets, CostMap* costs) {
    CheckSearchArguments(anaglyph, upsampled, result);
    const int width = result.width;
    const int height = result.height;
    if (offsets)
        *offsets = OffsetMap(width, height);
    if (costs)
        costs->Reset(width, height);
    if (width < 2 * kSearchMargin + 1) {
        // No pixel to compute, yet every row still gives the window its turn.
        for (int y = kSearchMargin; y <= height - 1 - kSearchMargin; ++y)
            if (afterRow(y))
                return;
        return;
    }
    if (height < 2 * kSearchMargin + 1)
        return;

    const Pyramid pyramid = BuildPyramid(anaglyph, upsampled, threadCount);
    const std::vector<Level>& levels = pyramid.levels;
    OffsetTileSearches searches(ThreadsToUse(threadCount));
    // The coarsest level tries every candidate within the reach; no row of
    // the result is done before the finest level, yet the window gets its
    // turn after every tile, told the row before the first.
    const auto windowsTurn = [&] { return afterRow(kSearchMargin - 1); };
    const int coarsest = static_cast<int>(levels.size()) - 1;
    OffsetMap coarser;
    for (int index = coarsest; index > 0; --index) {
        const Level& level = levels[index];
        // The finest level searches close enough around each coarse offset
        // to mend a stray vertical one itself.
        if (index < coarsest)
            coarser = SettleVerticalOffsets(coarser, levels[index + 1].area, threadCount);
        const CandidatesOfPixel candidatesOf =
            index == coarsest
                ? EveryOffsetInReach(level)
                : AroundCoarseOffsets(level, levels[index + 1], coarser, kWideRefineCoarser, threadCount);
        OffsetMap found(level.Width(), level.Height());
        if (!SearchWholeArea(level.pictures, level.area, candidatesOf, found, threadCount, searches, windowsTurn))
            return;
        coarser = std::move(found);
    }
    const CandidatesOfPixel candidatesOf =
        coarsest == 0 ? EveryOffsetInReach(levels[0])
                      : AroundCoarseOffsets(levels[0], levels[1], coarser, kWideRefineFinest, threadCount);
    SearchFinestLevel(levels[0], candidatesOf, result, afterRow, threadCount, searches, offsets, costs);
}

}  // namespace stereomend
