#include "FastSearch.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MatchWindow.h"
#include "SearchKernel.h"
#include "UsableProcessors.h"

namespace stereomend {
namespace {

// A band is the unit handed over to the result: its rows reach the result
// one by one with a hook call after each, so on one thread the window waits
// for a whole band between two hook calls. Bands are made as tall as this
// many candidates allow (about 30 ms on one AVX-512 core, 50 ms on AVX2), so
// that a band of a 20000 pixel wide picture is 3 rows, one of a 6000 pixel
// wide picture 10 and one of a 1280 pixel wide picture 47. Each band computes
// the window's reach of 12 rows again, which costs a 3 row band about a third
// of its speed (measured: 80 million candidates ran a 20000 x 300 picture in
// 0.75 of the time 40 million did). Tiles split a band's columns so that all
// threads find work.
constexpr double kBandCandidates = 60e6;
constexpr int kMaxTileColumns = kSearchTileColumns;

struct SearchLayout {
    int firstRow;
    int lastRow;
    int firstColumn;
    int lastColumn;
    int bandRows;  // all bands but the last have this many rows
    int bandCount;
    int tileCount;
    int tileColumns;  // all tiles but the last have this many columns

    int BandFirstRow(int band) const { return firstRow + band * bandRows; }
    int BandRowCount(int band) const { return std::min(bandRows, lastRow + 1 - BandFirstRow(band)); }
    int TileFirstColumn(int tile) const { return firstColumn + tile * tileColumns; }
    int TileColumnCount(int tile) const {
        return std::min(tileColumns, lastColumn + 1 - TileFirstColumn(tile));
    }
};

SearchLayout MakeLayout(int width, int height) {
    SearchLayout layout{};
    layout.firstRow = kSearchMargin;
    layout.lastRow = height - 1 - kSearchMargin;
    layout.firstColumn = kSearchMargin;
    layout.lastColumn = width - 1 - kSearchMargin;
    const int rows = layout.lastRow - layout.firstRow + 1;
    const int columns = layout.lastColumn - layout.firstColumn + 1;
    constexpr int kCandidatesPerPixel = (2 * kMaxVerticalOffset + 1) * (kMaxLeftOffset + kMaxRightOffset + 1);
    layout.bandRows = std::clamp(static_cast<int>(kBandCandidates / (static_cast<double>(columns) * kCandidatesPerPixel)),
                                 1, kSearchTileRows);
    layout.bandCount = (rows + layout.bandRows - 1) / layout.bandRows;
    layout.tileCount = (columns + kMaxTileColumns - 1) / kMaxTileColumns;
    layout.tileColumns = (columns + layout.tileCount - 1) / layout.tileCount;
    return layout;
}

// Hands out tiles band by band to every thread, the caller's included, and
// keeps the threads at most `bandSlots` bands ahead of the rows already
// handed over, which bounds the scratch memory. Every member is guarded by
// `mutex`.
struct TileQueue {
    TileQueue(const SearchLayout& searchLayout, int slots)
        : layout(searchLayout), bandSlots(slots), tilesDone(searchLayout.bandCount, 0) {}

    // Takes the next tile if one may start now.
    bool TryTake(int& band, int& tile) {
        if (NothingLeftToTake())
            return false;
        band = nextTask / layout.tileCount;
        if (band >= bandsHandedOver + bandSlots)
            return false;
        tile = nextTask % layout.tileCount;
        ++nextTask;
        return true;
    }

    bool NothingLeftToTake() const { return stopping || nextTask == layout.bandCount * layout.tileCount; }

    std::mutex mutex;
    std::condition_variable changed;
    const SearchLayout& layout;
    const int bandSlots;
    int nextTask = 0;
    int bandsHandedOver = 0;
    std::vector<int> tilesDone;
    bool stopping = false;
    std::exception_ptr failure;
};

class TileSearch {
public:
    TileSearch(const RasterView& anaglyph, const RasterView& upsampled, const SearchLayout& layout, int bandSlots)
        : anaglyph_(anaglyph),
          upsampled_(upsampled),
          layout_(layout),
          bandSlots_(bandSlots),
          bandWords_(static_cast<std::size_t>(layout.bandRows) * anaglyph.width),
          bands_(std::make_unique<PixelWord[]>(bandWords_ * bandSlots)) {}

    // Searches one tile into its band's slot; threads may run different tiles
    // at the same time.
    void Run(int band, int tile, SearchScratch& scratch) const {
        SearchTile job;
        job.anaglyph = anaglyph_;
        job.upsampled = upsampled_;
        job.firstRow = layout_.BandFirstRow(band);
        job.rowCount = layout_.BandRowCount(band);
        job.firstColumn = layout_.TileFirstColumn(tile);
        job.columnCount = layout_.TileColumnCount(tile);
        job.output = BandRows(band);
        job.outputStride = anaglyph_.width;
        SearchTileFast(job, scratch);
    }

    PixelWord* BandRows(int band) const { return bands_.get() + (band % bandSlots_) * bandWords_; }

private:
    RasterView anaglyph_;
    RasterView upsampled_;
    const SearchLayout& layout_;
    int bandSlots_;
    std::size_t bandWords_;
    std::unique_ptr<PixelWord[]> bands_;
};

// Helper threads that take tiles until none is left or the search stops. A
// helper's failure is kept for the caller to throw. The destructor stops and
// joins the helpers, on every way out of the search.
class HelperThreads {
public:
    HelperThreads(TileQueue& queue, const TileSearch& search, int count) : queue_(queue) {
        try {
            threads_.reserve(count);
            for (int i = 0; i < count; ++i)
                threads_.emplace_back([this, &search] { Work(search); });
        } catch (...) {
            StopAndJoin();
            throw;
        }
    }

    ~HelperThreads() { StopAndJoin(); }

    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

private:
    void StopAndJoin() {
        {
            std::lock_guard lock(queue_.mutex);
            queue_.stopping = true;
        }
        queue_.changed.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    void Work(const TileSearch& search) {
        try {
            SearchScratch scratch;
            std::unique_lock lock(queue_.mutex);
            for (;;) {
                int band = 0;
                int tile = 0;
                bool taken = false;
                queue_.changed.wait(lock, [&] {
                    taken = queue_.TryTake(band, tile);
                    return taken || queue_.NothingLeftToTake();
                });
                if (!taken)
                    return;
                lock.unlock();
                search.Run(band, tile, scratch);
                lock.lock();
                ++queue_.tilesDone[band];
                queue_.changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(queue_.mutex);
            if (!queue_.failure)
                queue_.failure = std::current_exception();
            queue_.stopping = true;
            queue_.changed.notify_all();
        }
    }

    TileQueue& queue_;
    std::vector<std::thread> threads_;
};

}  // namespace

void ReconstructRightImageFast(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result,
                               const RowHook& afterRow, int threadCount) {
    CheckSearchArguments(anaglyph, upsampled, result);
    if (result.width < 2 * kSearchMargin + 1) {
        // No pixel to compute, yet every row still gives the window its turn.
        for (int y = kSearchMargin; y <= result.height - 1 - kSearchMargin; ++y)
            if (afterRow(y))
                return;
        return;
    }
    if (result.height < 2 * kSearchMargin + 1)
        return;
    const SearchLayout layout = MakeLayout(result.width, result.height);

    if (threadCount <= 0)
        threadCount = UsableProcessorCount();
    threadCount = std::min(threadCount, layout.bandCount * layout.tileCount);
    // Each thread may be one band ahead of the others, plus the band being
    // handed over.
    const int bandSlots = std::min(layout.bandCount, threadCount + 1);

    const TileSearch search(anaglyph, upsampled, layout, bandSlots);
    SearchScratch scratch;
    TileQueue queue(layout, bandSlots);
    const HelperThreads helpers(queue, search, threadCount - 1);

    const std::size_t rowBytes = sizeof(PixelWord) * (layout.lastColumn - layout.firstColumn + 1);
    for (int band = 0; band < layout.bandCount; ++band) {
        {
            std::unique_lock lock(queue.mutex);
            while (queue.tilesDone[band] < layout.tileCount) {
                if (queue.failure)
                    std::rethrow_exception(queue.failure);
                int takenBand = 0;
                int takenTile = 0;
                if (queue.TryTake(takenBand, takenTile)) {
                    lock.unlock();
                    search.Run(takenBand, takenTile, scratch);
                    lock.lock();
                    ++queue.tilesDone[takenBand];
                    queue.changed.notify_all();
                    continue;
                }
                queue.changed.wait(lock);
            }
        }
        const PixelWord* bandRows = search.BandRows(band);
        const int firstRow = layout.BandFirstRow(band);
        for (int row = 0; row < layout.BandRowCount(band); ++row) {
            std::memcpy(result.Row(firstRow + row) + layout.firstColumn,
                        bandRows + static_cast<std::size_t>(row) * anaglyph.width + layout.firstColumn, rowBytes);
            if (afterRow(firstRow + row))
                return;
        }
        {
            std::lock_guard lock(queue.mutex);
            ++queue.bandsHandedOver;
        }
        queue.changed.notify_all();
    }
}

}  // namespace stereomend
