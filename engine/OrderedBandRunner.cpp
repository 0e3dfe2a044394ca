/*
 * Hands out numbered tiles to the calling thread and to helpers, and splits plain row work into
 * bands on top of that. The state is shared under mutex_: a thread moves nextTile_ on, works
 * unlocked, then sets the done marks and wakes the waiters on changed_ to test their conditions
 * again. The caller's waits run tiles through the same RunTile as the helpers, so they make
 * progress even without helpers.
 */
#include "OrderedBandRunner.h"

#include <algorithm>
#include <utility>

#include "UsableProcessors.h"

namespace stereomend {

int ThreadsToUse(int threadCount) {
    return threadCount > 0 ? threadCount : UsableProcessorCount();
}

OrderedBandRunner::OrderedBandRunner(int bandCount, int tilesPerBand, int helperCount, int bandSlots,
                                     TileWork work)
    : work_(std::move(work)),
      tilesPerBand_(tilesPerBand),
      tileCount_(bandCount * tilesPerBand),
      bandSlots_(bandSlots),
      tilesDoneOfBand_(bandCount, 0),
      tileDone_(tileCount_, 0) {
    // The caller runs tiles too, so one tile needs no helper; with no tiles this is -1, which the
    // reserve below must not see.
    const int helpers = std::min(helperCount, tileCount_ - 1);
    try {
        helpers_.reserve(std::max(helpers, 0));
        for (int i = 0; i < helpers; ++i)
            helpers_.emplace_back([this, i] { Help(i + 1); });
    } catch (...) {
        // The destructor does not run when the constructor throws, and destroying a joinable
        // std::thread ends the process, so helpers already started are joined here.
        StopAndJoin();
        throw;
    }
}

OrderedBandRunner::~OrderedBandRunner() { StopAndJoin(); }

void OrderedBandRunner::WaitForBand(int band) {
    WaitUntil([&] { return tilesDoneOfBand_[band] == tilesPerBand_; });
}

void OrderedBandRunner::WaitForTile(int band, int tile) {
    WaitUntil([&] { return tileDone_[band * tilesPerBand_ + tile] != 0; });
}

void OrderedBandRunner::ReleaseBand(int band) {
    {
        std::lock_guard lock(mutex_);
        bandsReleased_ = band + 1;
    }
    changed_.notify_all();
}

// Called with mutex_ held.
bool OrderedBandRunner::NextTileMayStart() const {
    // With bandSlots_ 2 and nothing released, bands 0 and 1 may start; band 2 starts once
    // ReleaseBand(0) has made bandsReleased_ 1.
    return nextTile_ < tileCount_ && (bandSlots_ == 0 || nextTile_ / tilesPerBand_ < bandsReleased_ + bandSlots_);
}

// Takes the next tile, runs it without the lock and marks it done.
void OrderedBandRunner::RunTile(int tile, int thread, std::unique_lock<std::mutex>& lock) {
    // Moved on before unlocking, so that no other thread takes the same tile.
    nextTile_ = tile + 1;
    lock.unlock();
    work_(tile / tilesPerBand_, tile % tilesPerBand_, thread);
    lock.lock();
    ++tilesDoneOfBand_[tile / tilesPerBand_];
    tileDone_[tile] = 1;
    changed_.notify_all();
}

template <typename Done>
void OrderedBandRunner::WaitUntil(const Done& done) {
    std::unique_lock lock(mutex_);
    // The condition is tested before failure_, so a band that is already done is still reported as
    // done after a helper failed elsewhere.
    while (!done()) {
        if (failure_)
            std::rethrow_exception(failure_);
        if (NextTileMayStart()) {
            RunTile(nextTile_, 0, lock);
            continue;
        }
        changed_.wait(lock);
    }
}

void OrderedBandRunner::Help(int thread) {
    try {
        std::unique_lock lock(mutex_);
        while (!stopping_ && nextTile_ < tileCount_) {
            if (NextTileMayStart())
                RunTile(nextTile_, thread, lock);
            else
                changed_.wait(lock);
        }
    } catch (...) {
        // The lock taken in the try block is gone by now, so the mutex can be locked again. Only
        // the first failure is kept.
        std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = std::current_exception();
        stopping_ = true;
        changed_.notify_all();
    }
}

void OrderedBandRunner::StopAndJoin() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // No further tile can start, but a tile already running is finished before its helper is
        // joined.
        nextTile_ = tileCount_;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
    helpers_.clear();
}

namespace {

// A band of rows is worth a thread of its own from this many pixels of work
// on: starting a thread took about 55 microseconds, a pixel of this work a
// few nanoseconds.
constexpr std::int64_t kLeastBandPixels = 100000;

}  // namespace

void ForBandsOfRows(int firstRow, int lastRow, int rowPixels, int threadCount,
                    const std::function<void(int firstRow, int lastRow)>& work) {
    const int rows = lastRow - firstRow + 1;
    if (rows <= 0)
        return;
    const int bands = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{rows} * rowPixels / kLeastBandPixels, 1,
                                                                std::min(ThreadsToUse(threadCount), rows)));
    OrderedBandRunner runner(bands, 1, bands - 1, 0, [&](int band, int, int) {
        // Integer division leaves no gap or overlap: 10 rows in 3 bands give rows 0-2, 3-5 and
        // 6-9.
        work(firstRow + rows * band / bands, firstRow + rows * (band + 1) / bands - 1);
    });
    for (int band = 0; band < bands; ++band)
        runner.WaitForBand(band);
}

}  // namespace stereomend
