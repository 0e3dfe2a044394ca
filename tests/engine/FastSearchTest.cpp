/*
 * Holds the fast right-image search to the reference one: equal result words, equal row-hook
 * calls, and hooks run on the calling thread, for each instruction set that both the processor and
 * the build offer. MakePictures turns a pattern into a left picture and an anaglyph; RunSearch
 * upsamples the left one, runs either search through one function type and records what the hook
 * saw, so that two records can be compared. Other tests recount the pixels matched at the reach's
 * edge from a separate offsets pass, and stop the search from the hook, by return value or
 * exception, to see which rows were written.
 */
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FastSearch.h"
#include "MatchWindow.h"
#include "OffsetSearch.h"
#include "TextureMap.h"
#include "OwnedRaster.h"
#include "SearchTestSupport.h"
#include "ReconstructRightImage.h"
#include "SyntheticScene.h"
#include "TextureMixScene.h"
#include "UpsampleLeftImage.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;
using testing::FirstDifference;
using testing::Hash;
using testing::InstructionSetPin;
using testing::kUntouched;

// Scene and Mix come whole from the scene generators; the other patterns are put together pixel by
// pixel from hashes in MakePictures, so a new one needs a branch in its switch.
enum class Pattern {
    Random,     // full-range words, spare bits included
    Threshold,  // textures of exactly 128, 129 and 130 side by side
    Flat,       // one colour in both pictures: every candidate ties
    FewLevels,  // green and blue from two levels: many ties between candidates
    Scene,      // textured surfaces at several disparities
    Opposite,   // green and blue 0 against 255: every candidate ties at the highest cost
    Mix,        // textured patches and flat gaps: windows change every few pixels along a row
};

// Both pictures have one size. The order of the members matters, since MakePictures fills them by
// position.
struct Pictures {
    OwnedRaster left;
    OwnedRaster anaglyph;
};

// The size is the same for both pictures, and the seed of the generated scenes is fixed at 7, so a
// case is described completely by its pattern, width and height.
Pictures MakePictures(Pattern pattern, int width, int height) {
    if (pattern == Pattern::Scene || pattern == Pattern::Mix) {
        testing::SyntheticStereoPair pair = pattern == Pattern::Scene
                                                ? testing::MakeSyntheticStereoPair(width, height, 7)
                                                : testing::MakeTextureMixPair(width, height, 7);
        return {std::move(pair.left), std::move(pair.anaglyph)};
    }
    Pictures pictures{OwnedRaster(width, height), OwnedRaster(width, height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Two hashes with different last arguments, so that left and anaglyph do not follow
            // each other. The patterns below cut the bits they need out of these two words.
            const std::uint32_t h1 = Hash(x, y, 1);
            const std::uint32_t h2 = Hash(x, y, 2);
            PixelWord& left = pictures.left.At(x, y);
            PixelWord& anaglyph = pictures.anaglyph.At(x, y);
            switch (pattern) {
            case Pattern::Random:
                left = h1;
                anaglyph = h2;
                break;
            case Pattern::Threshold:
                // Green alternates by 8 (energy 64 + 64 = 128); blue is flat in
                // the left half and alternates by 1 in the right half (energy
                // 129): textures of exactly 128 and 129, so a threshold off by
                // one changes the window of half the pixels.
                anaglyph = (h2 & 0xFF0000) | (100 + 8 * ((x + y) & 1)) << 8 | (100 + (x >= width / 2 ? x & 1 : 0));
                // The left green runs from 96 to 111 and the blue from 96 to 103, around the
                // anaglyph's 100 or 108 and 100 or 101, so candidates differ by small costs and a
                // changed window can change the winner.
                left = (h1 & 0xFF0000) | (96 + (h1 >> 8) % 16) << 8 | (96 + (h1 >> 16) % 8);
                break;
            case Pattern::Flat:
                // The red still varies, so a wrong tie winner shows.
                anaglyph = 0x405060;
                left = (h1 & 0xFF0000) | 0x5060;
                break;
            case Pattern::FewLevels:
                // The mask keeps the lowest bit of green and of blue, and the product turns each
                // into 0 or 40 without a carry between them: 0x0101 * 40 is 0x2828, 0x0100 * 40 is
                // 0x2800.
                anaglyph = (h2 & 0x0101) * 40;
                left = (h1 & 0xFF0000) | ((h1 >> 3) & 0x0101) * 40;
                break;
            case Pattern::Opposite:
                // Unlike Flat, where the candidates tie at equal colours, green and blue are 255
                // apart here at each pixel. The left red still varies, so the choice among the
                // ties can be seen.
                anaglyph = h2 & 0xFF0000;
                left = (h1 & 0xFF0000) | 0xFFFF;
                break;
            // Both have returned before the loops; they are listed so that the switch names every
            // pattern.
            case Pattern::Scene:
            case Pattern::Mix:
                break;
            }
        }
    }
    return pictures;
}

// Rows and columns within 16 pixels of a border are not searched, so 33 is the least width or
// height that leaves anything to compute: a picture of 33 by 33 has the single pixel (16, 16), and
// one 32 wide or high has none.
struct FastSearchCase {
    const char* name;
    int width;
    int height;
    Pattern pattern;
    bool bottomUp;
    int threads;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the bytes of the struct.
void PrintTo(const FastSearchCase& c, std::ostream* out) { *out << c.name; }

// What one search left behind. The flag starts true and can only be cleared, so a single hook call
// on another thread is remembered to the end.
struct SearchRun {
    OwnedRaster result;
    std::vector<int> hookRows;
    bool hookOnCallingThread = true;
};

using Search = void (*)(const RasterView&, const RasterView&, const RasterView&, const RowHook&, int);

// Fast and Reference give both searches the signature of Search, so that RunSearch prepares the
// pictures and the hook in the same way for either.
void Fast(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result, const RowHook& afterRow,
          int threads) {
    ReconstructRightImageFast(anaglyph, upsampled, result, afterRow, threads);
}

// The unnamed thread count is dropped: the reference takes none, and the tests pass 1 only to fill
// the place.
void Reference(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result,
               const RowHook& afterRow, int) {
    ReconstructRightImageReference(anaglyph, upsampled, result, afterRow);
}

// All four rasters of a run share the row order given by bottomUp, while the tests go on
// addressing pixels by x and y. The default stopAfterRow of -1 equals no row number, so such a run
// goes through to the end.
SearchRun RunSearch(Search search, const Pictures& pictures, bool bottomUp, int threads, int stopAfterRow = -1) {
    const int width = pictures.left.Width();
    const int height = pictures.left.Height();
    // Between each two neighbouring pixels lies one more, and none lies beyond the last: 33 pixels
    // become 65.
    OwnedRaster upsampled(2 * width - 1, 2 * height - 1, 0, bottomUp);
    OwnedRaster anaglyph = pictures.anaglyph.WithRowOrder(bottomUp);
    UpsampleLeftImage(pictures.left.WithRowOrder(bottomUp).View(), upsampled.View());
    // The result starts out filled with kUntouched, which lets a comparison tell a pixel the
    // search skipped from one it wrote.
    SearchRun run{OwnedRaster(width, height, kUntouched, bottomUp), {}, true};
    const std::thread::id caller = std::this_thread::get_id();
    search(anaglyph.View(), upsampled.View(), run.result.View(),
           [&](int row) {
               // The row list needs no lock as long as hooks run on the calling thread, which the
               // next line records for the test to check.
               run.hookRows.push_back(row);
               run.hookOnCallingThread = run.hookOnCallingThread && std::this_thread::get_id() == caller;
               // Returning true asks the search to stop after this row; the row itself is already
               // in hookRows by then.
               return row == stopAfterRow;
           },
           threads);
    return run;
}

class FastSearchMatchesReference : public ::testing::TestWithParam<FastSearchCase> {};

TEST_P(FastSearchMatchesReference, SameWordsAndSameHookCallsOnEveryInstructionSet) {
    const FastSearchCase& c = GetParam();
    const Pictures pictures = MakePictures(c.pattern, c.width, c.height);
    // The reference is run once, before an instruction set is pinned, and serves as the
    // expectation for each of them.
    const SearchRun expected = RunSearch(&Reference, pictures, c.bottomUp, 1);
    for (const std::int64_t instructionSet : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(instructionSet));
        // The pin is made before the search it applies to and lives for one turn of the loop, so
        // it must stay a named variable; a temporary would be gone before RunSearch starts.
        const InstructionSetPin pin(instructionSet);
        const SearchRun actual = RunSearch(&Fast, pictures, c.bottomUp, c.threads);
        EXPECT_EQ(FirstDifference(actual.result, expected.result), "");
        EXPECT_EQ(actual.hookRows, expected.hookRows);
        EXPECT_TRUE(actual.hookOnCallingThread);
    }
}

// Widths 33 to 57 clip the offset range on both sides of every pixel; 300
// splits rows into two tiles; heights over 64 span several bands. Strips are
// 32 pixels wide with AVX-512 and 64 with AVX2: 96 fills strips exactly and
// 97 leaves a strip of one pixel. A picture 4000 wide has bands of 15 rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, FastSearchMatchesReference,
    ::testing::Values(FastSearchCase{"OnePixel33x33", 33, 33, Pattern::Random, false, 1},
                      FastSearchCase{"Flat34x40BottomUp", 34, 40, Pattern::Flat, true, 2},
                      FastSearchCase{"Threshold40x34", 40, 34, Pattern::Threshold, false, 3},
                      FastSearchCase{"FewLevels57x36BottomUp", 57, 36, Pattern::FewLevels, true, 7},
                      FastSearchCase{"Random90x35", 90, 35, Pattern::Random, false, 2},
                      FastSearchCase{"Scene130x34", 130, 34, Pattern::Scene, false, 3},
                      FastSearchCase{"Threshold130x36BottomUp", 130, 36, Pattern::Threshold, true, 1},
                      FastSearchCase{"FewLevels34x100", 34, 100, Pattern::FewLevels, false, 7},
                      FastSearchCase{"Random300x34TwoTiles", 300, 34, Pattern::Random, true, 3},
                      FastSearchCase{"Opposite45x40", 45, 40, Pattern::Opposite, false, 2},
                      FastSearchCase{"Mix200x60BottomUp", 200, 60, Pattern::Mix, true, 2},
                      FastSearchCase{"Random96x34WholeStrips", 96, 34, Pattern::Random, false, 1},
                      FastSearchCase{"Mix97x40StripOfOnePixel", 97, 40, Pattern::Mix, false, 3},
                      FastSearchCase{"Random4000x48ShortBands", 4000, 48, Pattern::Random, false, 2},
                      FastSearchCase{"TooNarrow32x40", 32, 40, Pattern::Random, false, 2},
                      FastSearchCase{"TooLow40x32", 40, 32, Pattern::Random, false, 2}),
    [](const ::testing::TestParamInfo<FastSearchCase>& info) { return std::string(info.param.name); });

// The pixels at the reach's edge the search counts are the textured ones
// whose offset, as the offsets pass finds it on its own, lies at a
// horizontal end: random pictures put many there, scenes within reach few,
// and tiles counted on helper threads add up.
struct ReachCase {
    const char* name;
    int width;
    int height;
    Pattern pattern;
    int threads;
};

void PrintTo(const ReachCase& c, std::ostream* out) { *out << c.name; }

class FastSearchReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(FastSearchReach, CountsTheTexturedPixelsWhoseOffsetLiesAtAHorizontalEnd) {
    const ReachCase& c = GetParam();
    Pictures pictures = MakePictures(c.pattern, c.width, c.height);
    OwnedRaster upsampled(2 * c.width - 1, 2 * c.height - 1);
    UpsampleLeftImage(pictures.left.View(), upsampled.View());
    OwnedRaster& anaglyph = pictures.anaglyph;
    OwnedRaster result(c.width, c.height);
    ReachFindings findings;
    // The hook never asks for a stop, because the findings are filled in only by a search that
    // finishes. The two null arguments are there to reach the findings parameter behind them.
    ReconstructRightImageFast(anaglyph.View(), upsampled.View(), result.View(), [](int) { return false; }, c.threads,
                              nullptr, nullptr, &findings);

    // This pass gives the expected counts independently of the tiles and threads of the search
    // above.
    const OffsetMap offsets = StandardSearchOffsets(anaglyph.View(), upsampled.View(), 1);
    const TextureMap texture(anaglyph.View());
    std::int64_t computed = 0;
    std::int64_t atEdge = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const std::size_t at = offsets.Index(x, y);
            // Pixels without a computed offset, such as those in the margin, count in neither
            // number.
            if (!offsets.computed[at])
                continue;
            ++computed;
            // The window is chosen again from the anaglyph's texture at this pixel, because the
            // edge test depends on the window as well as on the offset.
            atEdge += MatchedAtReachEdge(offsets.horizontal[at], WindowForTexture(texture.TextureAt(x, y)));
        }
    }
    EXPECT_EQ(findings.computedPixels, computed);
    EXPECT_EQ(findings.reachEdgePixels, atEdge);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastSearchReach,
                         ::testing::Values(ReachCase{"Random300x60TwoTilesTwoBands", 300, 60, Pattern::Random, 3},
                                           ReachCase{"Random130x40OneThread", 130, 40, Pattern::Random, 1},
                                           ReachCase{"Scene200x70", 200, 70, Pattern::Scene, 2},
                                           ReachCase{"Mix4000x40ShortBands", 4000, 40, Pattern::Mix, 2}),
                         [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

// The counts 7 and 3 are arbitrary marks set beforehand. The search is stopped after row 40 of
// rows 16 to 73, and a partial count written over the marks would show.
TEST(FastSearchReach, AStoppedSearchLeavesTheFindingsAlone) {
    Pictures pictures = MakePictures(Pattern::Random, 120, 90);
    OwnedRaster upsampled(2 * 120 - 1, 2 * 90 - 1);
    UpsampleLeftImage(pictures.left.View(), upsampled.View());
    OwnedRaster result(120, 90);
    ReachFindings findings{7, 3};
    ReconstructRightImageFast(pictures.anaglyph.View(), upsampled.View(), result.View(),
                              [](int row) { return row == 40; }, 2, nullptr, nullptr, &findings);
    EXPECT_EQ(findings.computedPixels, 7);
    EXPECT_EQ(findings.reachEdgePixels, 3);
}

TEST(FastSearchStop, EveryRowLeavesEarlierRowsCompleteAndLaterRowsUntouched) {
    // Three bands of rows, so that stops fall before, at and after the band
    // the helper threads are working ahead on.
    const Pictures pictures = MakePictures(Pattern::Random, 35, 100);
    const SearchRun full = RunSearch(&Reference, pictures, false, 1);
    // With 100 rows, the first row searched is 16 and the last is 83, which still has 16 rows
    // below it. Each of these 68 rows is tried as the stopping place.
    for (int stopRow = 16; stopRow <= 100 - 17; ++stopRow) {
        SCOPED_TRACE("stop after row " + std::to_string(stopRow));
        const SearchRun stopped = RunSearch(&Fast, pictures, false, 3, stopRow);
        // Hooks come once per row from row 16 on, without gaps: a stop after row 20 means rows 16
        // to 20, five calls.
        ASSERT_EQ(stopped.hookRows.size(), static_cast<std::size_t>(stopRow - 16 + 1));
        ASSERT_EQ(stopped.hookRows.back(), stopRow);
        // Rows up to the stop, the top margin included, must already equal the full run's, even
        // for the earliest stop. All later rows must still hold the fill value, though helpers may
        // have been working on them.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 35; ++x)
                ASSERT_EQ(stopped.result.At(x, y), y <= stopRow ? full.result.At(x, y) : kUntouched)
                    << "at (" << x << ", " << y << ")";
    }
}

TEST(FastSearchStop, HookExceptionReachesTheCallerAndLaterRowsStayUntouched) {
    Pictures pictures = MakePictures(Pattern::Random, 40, 90);
    OwnedRaster upsampled(2 * 40 - 1, 2 * 90 - 1);
    UpsampleLeftImage(pictures.left.View(), upsampled.View());
    OwnedRaster result(40, 90, kUntouched);
    // The throw takes place inside the hook, so the exception has to pass out through the search,
    // with three threads at work, to get to EXPECT_THROW.
    const auto throwAfterRow20 = [](int row) -> bool {
        if (row == 20)
            throw std::runtime_error("stopped by the window");
        return false;
    };
    EXPECT_THROW(
        ReconstructRightImageFast(pictures.anaglyph.View(), upsampled.View(), result.View(), throwAfterRow20, 3),
        std::runtime_error);
    // Row 21 is the first one after the throwing hook, and so the first that work done ahead would
    // spoil.
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(result.At(x, 21), kUntouched);
}

}  // namespace
}  // namespace stereomend
