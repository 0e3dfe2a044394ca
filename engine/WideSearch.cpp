#include "WideSearch.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "LargePageAllocator.h"
#include "MatchWindow.h"
#include "UpsampleLeftImage.h"
#include "UsableProcessors.h"

namespace stereomend {
namespace {

// Pixels of a coarser level are searched this close to its edges: the large
// window's reach.
constexpr int kCoarseMargin = kLargeWindow.radius;
constexpr int kReach = kLargeWindow.radius;

int HelperCount(int threadCount) {
    if (threadCount <= 0)
        threadCount = UsableProcessorCount();
    return threadCount - 1;
}

// A band of rows is worth a thread of its own from this many pixels of work
// on: starting a thread took about 55 microseconds, a pixel of this work a
// few nanoseconds.
constexpr std::int64_t kLeastBandPixels = 100000;

// Runs `work(first, last)` on bands of the rows firstRow to lastRow, each
// `rowPixels` pixels of work, one band per thread, the calling thread taking
// the first. The work must not throw.
void ForBandsOfRows(int firstRow, int lastRow, int rowPixels, int threadCount,
                    const std::function<void(int, int)>& work) {
    const int rows = lastRow - firstRow + 1;
    if (rows <= 0)
        return;
    const int bands = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{rows} * rowPixels / kLeastBandPixels, 1,
                                                                std::min(HelperCount(threadCount) + 1, rows)));
    const auto band = [&](int number) {
        work(firstRow + rows * number / bands, firstRow + rows * (number + 1) / bands - 1);
    };
    std::vector<std::thread> helpers;
    try {
        for (int number = 1; number < bands; ++number)
            helpers.emplace_back(band, number);
    } catch (...) {
        for (std::thread& helper : helpers)
            helper.join();
        throw;
    }
    band(0);
    for (std::thread& helper : helpers)
        helper.join();
}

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

// The pixels a level searches.
struct SearchArea {
    int firstColumn;
    int lastColumn;
    int firstRow;
    int lastRow;

    bool IsEmpty() const { return firstColumn > lastColumn || firstRow > lastRow; }
    int TileColumns() const { return (lastColumn - firstColumn + kWideTileColumns) / kWideTileColumns; }
    int Bands() const { return (lastRow - firstRow + kWideTileRows) / kWideTileRows; }
    // The helper threads worth starting for its tiles: fewer than the tiles.
    int Helpers(int threadCount) const { return std::min(HelperCount(threadCount), Bands() * TileColumns() - 1); }
};

SearchArea AreaWithMargin(int width, int height, int margin) {
    return {margin, width - 1 - margin, margin, height - 1 - margin};
}

// One tile searcher per thread, each made on the thread that first asks for
// it and kept for every level, so that their working memory is set up once.
class TileSearchers {
public:
    explicit TileSearchers(int threadCount) : searchers_(HelperCount(threadCount) + 1) {}
    OffsetTileSearch& For(int thread) {
        if (!searchers_[thread])
            searchers_[thread] = std::make_unique<OffsetTileSearch>();
        return *searchers_[thread];
    }

private:
    std::vector<std::unique_ptr<OffsetTileSearch>> searchers_;
};

// Runs the tiles of an area, band after band, on the caller's thread and on
// helper threads; the caller waits for the bands or the tiles in order. Tiles
// write disjoint parts of the offset map, so the result does not depend on
// which thread searched which tile.
class TileRunner {
public:
    // Helper i searches with searchers.For(i + 1); the caller's waits take
    // the searcher they are given. With `bandSlots` 0 the map has a row for
    // every row of the picture; otherwise it holds that many bands in turn,
    // and a band's tiles start only once the caller has released the band
    // that used its rows before.
    TileRunner(const SearchPictures& pictures, const SearchArea& area, const CandidatesOfPixel& candidatesOf,
               OffsetMap& offsets, TileSearchers& searchers, int helperCount, int bandSlots = 0)
        : pictures_(pictures),
          area_(area),
          candidatesOf_(candidatesOf),
          offsets_(offsets),
          searchers_(searchers),
          bandSlots_(bandSlots),
          tilesPerBand_(area.TileColumns()),
          tileCount_(area.Bands() * area.TileColumns()),
          tilesDone_(area.Bands(), 0),
          tileDone_(tileCount_, 0) {
        try {
            for (int i = 0; i < helperCount; ++i)
                helpers_.emplace_back([this, i] { Help(i + 1); });
        } catch (...) {
            StopAndJoin();
            throw;
        }
    }
    ~TileRunner() { StopAndJoin(); }
    TileRunner(const TileRunner&) = delete;
    TileRunner& operator=(const TileRunner&) = delete;

    int TileCount() const { return tileCount_; }

    // Searches tiles, the earliest first, until every tile of `band` is done.
    void WaitForBand(int band, OffsetTileSearch& search) {
        WaitUntil([&] { return tilesDone_[band] == tilesPerBand_; }, search);
    }

    // The same until `tile` is done.
    void WaitForTile(int tile, OffsetTileSearch& search) {
        WaitUntil([&] { return tileDone_[tile] != 0; }, search);
    }

    // The map row that holds row `row` of `band`.
    int MapRow(int band, int row) const {
        return bandSlots_ == 0 ? area_.firstRow + band * kWideTileRows + row : band % bandSlots_ * kWideTileRows + row;
    }

    // The caller is done with the map rows of the bands up to `band`.
    void ReleaseBand(int band) {
        {
            std::lock_guard lock(mutex_);
            bandsReleased_ = band + 1;
        }
        changed_.notify_all();
    }

private:
    // Called with `mutex_` held.
    bool NextTileMayStart() const {
        return nextTile_ < tileCount_ && (bandSlots_ == 0 || nextTile_ / tilesPerBand_ < bandsReleased_ + bandSlots_);
    }

    template <typename Done>
    void WaitUntil(const Done& done, OffsetTileSearch& search) {
        std::unique_lock lock(mutex_);
        while (!done()) {
            if (failure_)
                std::rethrow_exception(failure_);
            if (NextTileMayStart()) {
                const int tile = nextTile_++;
                lock.unlock();
                SearchTile(tile, search);
                lock.lock();
                MarkDone(tile);
                continue;
            }
            changed_.wait(lock);
        }
    }

    // Called with `mutex_` held.
    void MarkDone(int tile) {
        ++tilesDone_[tile / tilesPerBand_];
        tileDone_[tile] = 1;
        changed_.notify_all();
    }

    void SearchTile(int tile, OffsetTileSearch& search) const {
        const int band = tile / tilesPerBand_;
        const int firstColumn = area_.firstColumn + (tile % tilesPerBand_) * kWideTileColumns;
        const int firstRow = area_.firstRow + band * kWideTileRows;
        search.Search({pictures_.anaglyph, pictures_.upsampled, firstRow,
                       std::min(kWideTileRows, area_.lastRow + 1 - firstRow), firstColumn,
                       std::min(kWideTileColumns, area_.lastColumn + 1 - firstColumn)},
                      candidatesOf_, offsets_, MapRow(band, 0));
    }

    void Help(int thread) {
        try {
            OffsetTileSearch& search = searchers_.For(thread);
            std::unique_lock lock(mutex_);
            while (!stopping_ && nextTile_ < tileCount_) {
                if (!NextTileMayStart()) {
                    changed_.wait(lock);
                    continue;
                }
                const int tile = nextTile_++;
                lock.unlock();
                SearchTile(tile, search);
                lock.lock();
                MarkDone(tile);
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
            stopping_ = true;
            changed_.notify_all();
        }
    }

    void StopAndJoin() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            nextTile_ = tileCount_;
        }
        changed_.notify_all();
        for (std::thread& helper : helpers_)
            helper.join();
        helpers_.clear();
    }

    const SearchPictures& pictures_;
    SearchArea area_;
    const CandidatesOfPixel& candidatesOf_;
    OffsetMap& offsets_;
    TileSearchers& searchers_;
    int bandSlots_;
    int tilesPerBand_;
    int tileCount_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int nextTile_ = 0;
    int bandsReleased_ = 0;
    std::vector<int> tilesDone_;  // per band
    std::vector<char> tileDone_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> helpers_;
};

// Searches a whole area, calling `afterTile` on the calling thread after each
// tile of it in order (a tile of the coarsest level may try tens of millions
// of candidates, a band of them seconds' worth); true from it stops the
// search, and then false is returned.
bool SearchWholeArea(const SearchPictures& pictures, const SearchArea& area, const CandidatesOfPixel& candidatesOf,
                     OffsetMap& offsets, int threadCount, TileSearchers& searchers,
                     const std::function<bool()>& afterTile) {
    if (area.IsEmpty())
        return true;
    TileRunner runner(pictures, area, candidatesOf, offsets, searchers, area.Helpers(threadCount));
    for (int tile = 0; tile < runner.TileCount(); ++tile) {
        runner.WaitForTile(tile, searchers.For(0));
        if (afterTile())
            return false;
    }
    return true;
}

// The offsets a pixel may take at this level: its matched point inside the
// half-pixel picture, within the reach of the search. Windows may reach past
// the pictures' sides, where the pictures' edges repeat: near the sides a
// match seen only in part is still better than none.
OffsetBox AllowedOffsets(int x, int y, int width, int height, const OffsetBox& reach) {
    const OffsetBox inside{-2 * y, 2 * (height - 1) - 2 * y, -2 * x, 2 * (width - 1) - 2 * x};
    return inside.Within(reach);
}

// The offsets a finer pixel tries around an offset its coarser level chose,
// doubled.
OffsetBox RefineBox(int doubledK, int doubledL, const RefineReach& refine, bool own) {
    const int vertical = own ? refine.vertical : refine.neighbourVertical;
    return {doubledK - vertical, doubledK + vertical, doubledL - refine.horizontal, doubledL + refine.horizontal};
}

OffsetBox WideReach(int width, int height) {
    const int horizontal = std::max(kMaxRightOffset, (2 * width + kWideReachWidthDivisor - 1) / kWideReachWidthDivisor);
    const int vertical = std::max(kMaxVerticalOffset, (2 * height * kWideReachHeightPercent + 99) / 100);
    return {-vertical, vertical, -horizontal, horizontal};
}

// What is known of each pixel of a coarser level's area besides its offset,
// one byte each: whether the offset lies at an edge of what that pixel could
// take (near the pictures' sides the finer level sees further, so a box from
// it reaches as far as the finer pixel may go in that direction), and whether
// the four pixels of the finer level's 2 x 2 block below it all try the same
// boxes: those of the doubled offsets around it, unchanged inside what each
// of them may take.
enum CoarseFlag : std::uint8_t {
    kKFirstEdge = 1,
    kKLastEdge = 2,
    kLFirstEdge = 4,
    kLLastEdge = 8,
    kAnyEdge = 15,
    kBlockAlike = 16,
};

LargeVector<std::uint8_t> CoarseFlags(const OffsetMap& coarser, const SearchArea& coarseArea, int levelWidth,
                                      int levelHeight, const OffsetBox& reach, const RefineReach& refine,
                                      int threadCount) {
    const OffsetBox coarseReach = WideReach(coarser.width, coarser.height);
    const int coarseColumns = coarseArea.lastColumn - coarseArea.firstColumn + 1;
    LargeVector<std::uint8_t> edgeFlags(static_cast<std::size_t>(coarser.width) * coarser.height);
    ForBandsOfRows(coarseArea.firstRow, coarseArea.lastRow, coarseColumns, threadCount, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y <= lastRow; ++y) {
            for (int x = coarseArea.firstColumn; x <= coarseArea.lastColumn; ++x) {
                const std::size_t at = coarser.Index(x, y);
                const int k = coarser.vertical[at];
                const int l = coarser.horizontal[at];
                const OffsetBox allowed = AllowedOffsets(x, y, coarser.width, coarser.height, coarseReach);
                edgeFlags[at] = static_cast<std::uint8_t>((k == allowed.kFirst ? kKFirstEdge : 0) |
                                                          (k == allowed.kLast ? kKLastEdge : 0) |
                                                          (l == allowed.lFirst ? kLFirstEdge : 0) |
                                                          (l == allowed.lLast ? kLLastEdge : 0));
            }
        }
    });
    LargeVector<std::uint8_t> flags(edgeFlags.size());
    // The block's pixels try the same boxes when no pixel of the 3 x 3
    // around its coarse pixel lies at an edge and the boxes of their lowest
    // and highest offsets fit what every pixel of the block may take. The
    // neighbourhood's extremes are taken down the columns, then along the row.
    ForBandsOfRows(coarseArea.firstRow, coarseArea.lastRow, coarseColumns, threadCount, [&](int firstRow, int lastRow) {
        const int first = coarseArea.firstColumn;
        const int last = coarseArea.lastColumn;
        std::vector<int> kLow(coarser.width), kHigh(coarser.width), lLow(coarser.width), lHigh(coarser.width);
        std::vector<std::uint8_t> edges(coarser.width);
        for (int y = firstRow; y <= lastRow; ++y) {
            const std::size_t above = coarser.Index(0, std::max(y - 1, coarseArea.firstRow));
            const std::size_t here = coarser.Index(0, y);
            const std::size_t below = coarser.Index(0, std::min(y + 1, coarseArea.lastRow));
            for (int x = first; x <= last; ++x) {
                const int* k = coarser.vertical.data() + x;
                const int* l = coarser.horizontal.data() + x;
                kLow[x] = std::min({k[above], k[here], k[below]});
                kHigh[x] = std::max({k[above], k[here], k[below]});
                lLow[x] = std::min({l[above], l[here], l[below]});
                lHigh[x] = std::max({l[above], l[here], l[below]});
                edges[x] = static_cast<std::uint8_t>(edgeFlags[above + x] | edgeFlags[here + x] | edgeFlags[below + x]);
            }
            for (int x = first; x <= last; ++x) {
                const int left = std::max(x - 1, first);
                const int right = std::min(x + 1, last);
                // What every pixel of the block may take: the edges move
                // inwards by a pixel to its right and below.
                const OffsetBox allowed = AllowedOffsets(2 * x, 2 * y, levelWidth, levelHeight, reach)
                                              .Within(AllowedOffsets(2 * x + 1, 2 * y + 1, levelWidth, levelHeight,
                                                                     reach));
                const bool alike =
                    ((edges[left] | edges[x] | edges[right]) & kAnyEdge) == 0 &&
                    2 * std::min({kLow[left], kLow[x], kLow[right]}) - refine.neighbourVertical >= allowed.kFirst &&
                    2 * std::max({kHigh[left], kHigh[x], kHigh[right]}) + refine.neighbourVertical <= allowed.kLast &&
                    2 * coarser.vertical[here + x] - refine.vertical >= allowed.kFirst &&
                    2 * coarser.vertical[here + x] + refine.vertical <= allowed.kLast &&
                    2 * std::min({lLow[left], lLow[x], lLow[right]}) - refine.horizontal >= allowed.lFirst &&
                    2 * std::max({lHigh[left], lHigh[x], lHigh[right]}) + refine.horizontal <= allowed.lLast;
                flags[here + x] = static_cast<std::uint8_t>(edgeFlags[here + x] | (alike ? kBlockAlike : 0));
            }
        }
    });
    return flags;
}

// One level of the pyramid: its pictures and the pixels it searches.
struct Level {
    RasterView anaglyph;
    RasterView upsampled;
    SearchArea area;
};

}  // namespace

void ReconstructRightImageWide(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result,
                               const RowHook& afterRow, int threadCount, OffsetMap* offsets) {
    CheckSearchArguments(anaglyph, upsampled, result);
    const int width = result.width;
    const int height = result.height;
    if (offsets)
        *offsets = OffsetMap(width, height);
    if (width < 2 * kSearchMargin + 1) {
        // No pixel to compute, yet every row still gives the window its turn.
        for (int y = kSearchMargin; y <= height - 1 - kSearchMargin; ++y)
            if (afterRow(y))
                return;
        return;
    }
    if (height < 2 * kSearchMargin + 1)
        return;

    // The pyramid: level 0 is the given pictures, each further level half the
    // size of the one before, down to the coarsest width. The coarser levels'
    // pictures share one block of memory, so that it can take large pages.
    std::vector<Level> levels{{anaglyph, upsampled, AreaWithMargin(width, height, kSearchMargin)}};
    std::vector<std::pair<int, int>> coarserSizes;
    std::size_t pyramidWords = 0;
    for (int w = width, h = height; w > kWideCoarsestWidth && h / 2 >= 2 * kCoarseMargin + 8; w /= 2, h /= 2) {
        coarserSizes.emplace_back(w / 2, h / 2);
        pyramidWords += 2 * static_cast<std::size_t>(w / 2) * (h / 2) +
                        static_cast<std::size_t>(2 * (w / 2) - 1) * (2 * (h / 2) - 1);
    }
    PixelVector pyramid(pyramidWords);
    {
        PixelWord* free = pyramid.data();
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
            levels.push_back({levelAnaglyph, levelUpsampled, AreaWithMargin(levelWidth, levelHeight, kCoarseMargin)});
            finerAnaglyph = levelAnaglyph;
            finerLeft = levelLeft;
            step = 1;
        }
    }

    // The coarsest level tries every candidate within the reach.
    TileSearchers searchers(threadCount);
    OffsetMap coarser;
    for (int index = static_cast<int>(levels.size()) - 1; index >= 0; --index) {
        const Level& level = levels[index];
        const int levelWidth = level.anaglyph.width;
        const int levelHeight = level.anaglyph.height;
        const OffsetBox reach = WideReach(levelWidth, levelHeight);
        const SearchPictures pictures{level.anaglyph, level.upsampled};
        // The finest level's map holds only a few bands of rows at a time,
        // unless the caller wants every offset.
        const SearchArea& area = level.area;
        const int helperCount = area.Helpers(threadCount);
        const int bandSlots = index == 0 && !offsets ? 2 * (helperCount + 1) : 0;
        OffsetMap found(levelWidth, bandSlots == 0 ? levelHeight : bandSlots * kWideTileRows);

        CandidatesOfPixel candidatesOf;
        if (index == static_cast<int>(levels.size()) - 1) {
            candidatesOf = [&, reach](int x, int y, OffsetBox* boxes) {
                boxes[0] = AllowedOffsets(x, y, levelWidth, levelHeight, reach);
                return 1;
            };
        } else {
            const SearchArea coarseArea = levels[index + 1].area;
            const int coarseWidth = coarser.width;
            const int coarseHeight = coarser.height;
            const RefineReach refine = index == 0 ? kWideRefineFinest : kWideRefineCoarser;
            LargeVector<std::uint8_t> flags =
                CoarseFlags(coarser, coarseArea, levelWidth, levelHeight, reach, refine, threadCount);
            candidatesOf = [&, coarseArea, coarseWidth, coarseHeight, refine, flags = std::move(flags)](
                               int x, int y, OffsetBox* boxes) {
                const int coarseX = std::min(x / 2, coarseWidth - 1);
                const int coarseY = std::min(y / 2, coarseHeight - 1);
                const bool blockAlike =
                    x / 2 == coarseX && y / 2 == coarseY && coarseX >= coarseArea.firstColumn &&
                    coarseX <= coarseArea.lastColumn && coarseY >= coarseArea.firstRow &&
                    coarseY <= coarseArea.lastRow && (flags[coarser.Index(coarseX, coarseY)] & kBlockAlike) != 0;
                if (blockAlike && ((x | y) & 1) != 0)
                    return kSameAsBlockStart;
                // Where the block shares its boxes, those of the doubled
                // offsets lie inside what the pixel may take as they are.
                const OffsetBox allowed =
                    blockAlike ? OffsetBox::Nothing() : AllowedOffsets(x, y, levelWidth, levelHeight, reach);
                int count = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const int ny = std::clamp(coarseY + dy, coarseArea.firstRow, coarseArea.lastRow);
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = std::clamp(coarseX + dx, coarseArea.firstColumn, coarseArea.lastColumn);
                        const std::size_t at = coarser.Index(nx, ny);
                        const bool own = dx == 0 && dy == 0;
                        if (blockAlike) {
                            boxes[count++] =
                                RefineBox(2 * coarser.vertical[at], 2 * coarser.horizontal[at], refine, own);
                            continue;
                        }
                        const std::uint8_t edges = flags[at];
                        // The doubled offset, moved inside what the pixel may take.
                        const OffsetBox around =
                            RefineBox(std::clamp(2 * coarser.vertical[at], allowed.kFirst, allowed.kLast),
                                      std::clamp(2 * coarser.horizontal[at], allowed.lFirst, allowed.lLast), refine,
                                      own);
                        const OffsetBox box{(edges & kKFirstEdge) != 0 ? allowed.kFirst : around.kFirst,
                                            (edges & kKLastEdge) != 0 ? allowed.kLast : around.kLast,
                                            (edges & kLFirstEdge) != 0 ? allowed.lFirst : around.lFirst,
                                            (edges & kLLastEdge) != 0 ? allowed.lLast : around.lLast};
                        boxes[count++] = box.Within(allowed);
                    }
                }
                return count;
            };
        }

        if (index > 0) {
            // No row of the result is done before the finest level, yet the
            // window gets its turn after every tile, told the row before the
            // first.
            if (!SearchWholeArea(pictures, level.area, candidatesOf, found, threadCount, searchers,
                                 [&] { return afterRow(kSearchMargin - 1); }))
                return;
            coarser = std::move(found);
            continue;
        }

        // The finest level hands its rows over as its bands are done.
        TileRunner runner(pictures, area, candidatesOf, found, searchers, helperCount, bandSlots);
        for (int band = 0; band < area.Bands(); ++band) {
            runner.WaitForBand(band, searchers.For(0));
            const int firstRow = area.firstRow + band * kWideTileRows;
            const int lastRow = std::min(area.lastRow, firstRow + kWideTileRows - 1);
            for (int y = firstRow; y <= lastRow; ++y) {
                const PixelWord* anaglyphRow = anaglyph.Row(y);
                PixelWord* resultRow = result.Row(y);
                const int mapRow = runner.MapRow(band, y - firstRow);
                for (int x = area.firstColumn; x <= area.lastColumn; ++x) {
                    const std::size_t at = found.Index(x, mapRow);
                    resultRow[x] = (anaglyphRow[x] & (kGreenMask | kBlueMask)) |
                                   (upsampled.At(2 * x + found.horizontal[at], 2 * y + found.vertical[at]) & kRedMask);
                }
                if (afterRow(y))
                    return;
            }
            runner.ReleaseBand(band);
        }
        if (offsets)
            *offsets = std::move(found);
    }
}

OffsetMap StandardSearchOffsets(const RasterView& anaglyph, const RasterView& upsampled, int threadCount) {
    CheckSearchArguments(anaglyph, upsampled, anaglyph);
    const int width = anaglyph.width;
    OffsetMap offsets(width, anaglyph.height);
    const SearchArea area = AreaWithMargin(width, anaglyph.height, kSearchMargin);
    if (area.IsEmpty())
        return offsets;
    const SearchPictures pictures{anaglyph, upsampled};
    const CandidatesOfPixel candidatesOf = [width](int x, int, OffsetBox* boxes) {
        boxes[0] = {-kMaxVerticalOffset, kMaxVerticalOffset, -std::min(kMaxLeftOffset, x),
                    std::min(kMaxRightOffset, width - x)};
        return 1;
    };
    TileSearchers searchers(threadCount);
    SearchWholeArea(pictures, area, candidatesOf, offsets, threadCount, searchers, [] { return false; });
    return offsets;
}

void DrawHorizontalOffsets(const OffsetMap& offsets, const RasterView& picture) {
    int lowest = 0;
    int highest = 0;
    bool any = false;
    for (std::size_t i = 0; i < offsets.horizontal.size(); ++i) {
        if (!offsets.computed[i])
            continue;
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
