#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OrderedBandRunner.h"

namespace stereomend {
namespace {

struct RunnerCase {
    const char* name;
    int bands;
    int tilesPerBand;
    int helpers;
    int bandSlots;
};

void PrintTo(const RunnerCase& c, std::ostream* out) { *out << c.name; }

class OrderedBandRunnerCases : public ::testing::TestWithParam<RunnerCase> {};

// Every tile runs once, each band is whole when the caller's wait returns,
// and no tile starts before the band that held its slot is released.
TEST_P(OrderedBandRunnerCases, RunsEveryTileOnceWithinItsSlots) {
    const RunnerCase& c = GetParam();
    std::mutex mutex;
    std::vector<int> runs(c.bands * c.tilesPerBand, 0);
    std::vector<int> threadsSeen;
    int released = 0;
    int startedTooEarly = 0;
    OrderedBandRunner runner(c.bands, c.tilesPerBand, c.helpers, c.bandSlots, [&](int band, int tile, int thread) {
        std::this_thread::yield();
        std::lock_guard lock(mutex);
        ++runs[band * c.tilesPerBand + tile];
        threadsSeen.push_back(thread);
        if (c.bandSlots > 0 && band >= released + c.bandSlots)
            ++startedTooEarly;
    });
    for (int band = 0; band < c.bands; ++band) {
        runner.WaitForBand(band);
        std::lock_guard lock(mutex);
        for (int tile = 0; tile < c.tilesPerBand; ++tile)
            ASSERT_EQ(runs[band * c.tilesPerBand + tile], 1) << "band " << band << " tile " << tile;
        released = band + 1;
        runner.ReleaseBand(band);
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), c.bands * c.tilesPerBand);
    EXPECT_EQ(startedTooEarly, 0);
    // Thread 0 is the caller; helpers are numbered from 1.
    EXPECT_TRUE(std::all_of(threadsSeen.begin(), threadsSeen.end(), [&](int t) { return t >= 0 && t <= c.helpers; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderedBandRunnerCases,
                         ::testing::Values(RunnerCase{"CallerAlone", 5, 3, 0, 0},
                                           RunnerCase{"ThreeHelpersNoSlots", 7, 4, 3, 0},
                                           RunnerCase{"TwoSlotsManyHelpers", 9, 2, 5, 2},
                                           RunnerCase{"OneSlotOneTileEach", 6, 1, 2, 1},
                                           RunnerCase{"MoreHelpersThanTiles", 1, 2, 6, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure on any thread reaches the caller, and the helpers are joined.
TEST(OrderedBandRunner, ThrowsAHelpersFailureFromTheCallersWait) {
    std::atomic<int> started{0};
    const auto wait = [&] {
        OrderedBandRunner runner(50, 4, 2, 0, [&](int band, int, int) {
            ++started;
            if (band == 3)
                throw std::runtime_error("tile failed");
        });
        for (int band = 0; band < 50; ++band)
            runner.WaitForBand(band);
    };
    EXPECT_THROW(wait(), std::runtime_error);
    EXPECT_LT(started.load(), 50 * 4);
}

// Waiting for one tile returns once it is done, whatever ran before it.
TEST(OrderedBandRunner, WaitsForSingleTilesInOrder) {
    std::mutex mutex;
    std::vector<int> done(12, 0);
    OrderedBandRunner runner(3, 4, 2, 0, [&](int band, int tile, int) {
        std::lock_guard lock(mutex);
        done[band * 4 + tile] = 1;
    });
    for (int tile = 0; tile < 12; ++tile) {
        runner.WaitForTile(tile / 4, tile % 4);
        std::lock_guard lock(mutex);
        EXPECT_EQ(done[tile], 1) << tile;
    }
}

// Each row is worked on once, whether the rows make one band or several.
TEST(ForBandsOfRows, CoversEveryRowOnce) {
    for (const int rowPixels : {10, 1000000}) {
        std::mutex mutex;
        std::vector<int> rows(300, 0);
        ForBandsOfRows(5, 294, rowPixels, 3, [&](int first, int last) {
            std::lock_guard lock(mutex);
            for (int row = first; row <= last; ++row)
                ++rows[row];
        });
        for (int row = 0; row < 300; ++row)
            EXPECT_EQ(rows[row], row >= 5 && row <= 294 ? 1 : 0) << "row " << row << " of " << rowPixels;
    }
}

}  // namespace
}  // namespace stereomend
