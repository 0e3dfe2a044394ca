#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace stereomend {

// The threads a search with `threadCount` threads may use: 0 or less takes
// one per processor the process may use.
int ThreadsToUse(int threadCount);

// Runs the tiles of a picture's bands of rows on the calling thread and on
// helper threads. Tiles are handed out in order, band by band and within a
// band from its first tile on; the caller waits for a band or a tile to be
// done and searches tiles itself while it waits. So whatever the threads do,
// the caller sees the bands finished in order and can hand over rows and
// call a window's hook on its own thread.
//
// With `bandSlots` above 0 the tiles of a band start only once the caller
// has released the band that many bands before it, so that the bands' rows
// can take turns in that many slots of memory.
//
// A tile's work is told the thread that runs it (0 the caller, 1 and up the
// helpers), so that each thread can keep its own working memory; tiles of
// one band may run at the same time and must write apart. A helper's failure
// is thrown by the caller's next wait. The destructor stops and joins the
// helpers, on every way out of the search.
class OrderedBandRunner {
public:
    using TileWork = std::function<void(int band, int tile, int thread)>;

    // Starts at most `helperCount` helpers: fewer when there are not that
    // many tiles besides the caller's.
    OrderedBandRunner(int bandCount, int tilesPerBand, int helperCount, int bandSlots, TileWork work);
    ~OrderedBandRunner();
    OrderedBandRunner(const OrderedBandRunner&) = delete;
    OrderedBandRunner& operator=(const OrderedBandRunner&) = delete;

    // Runs tiles, the earliest first, until every tile of `band` is done.
    void WaitForBand(int band);
    // The same until that one tile is done.
    void WaitForTile(int band, int tile);
    // The caller is done with the rows of the bands up to `band`.
    void ReleaseBand(int band);

private:
    template <typename Done>
    void WaitUntil(const Done& done);
    bool NextTileMayStart() const;
    void RunTile(int tile, int thread, std::unique_lock<std::mutex>& lock);
    void Help(int thread);
    void StopAndJoin();

    const TileWork work_;
    const int tilesPerBand_;
    const int tileCount_;
    const int bandSlots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_.
    int nextTile_ = 0;
    int bandsReleased_ = 0;
    std::vector<int> tilesDoneOfBand_;
    std::vector<char> tileDone_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> helpers_;
};

// Runs `work(firstRow, lastRow)` on bands of the rows firstRow to lastRow,
// each row `rowPixels` pixels of work, a thread per band where a band is
// worth one.
void ForBandsOfRows(int firstRow, int lastRow, int rowPixels, int threadCount,
                    const std::function<void(int firstRow, int lastRow)>& work);

// One object per thread of a runner, each made on the thread that first
// asks for it (so that its memory is touched first there) and kept for the
// next runner, so that working memory is set up once per search.
template <typename T>
class PerThread {
public:
    explicit PerThread(int threadCount) : objects_(threadCount) {}
    T& For(int thread) {
        if (!objects_[thread])
            objects_[thread] = std::make_unique<T>();
        return *objects_[thread];
    }

private:
    std::vector<std::unique_ptr<T>> objects_;
};

}  // namespace stereomend
