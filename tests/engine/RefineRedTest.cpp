#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DiscScene.h"
#include "FastSearch.h"
#include "FillSums.h"
#include "JpegRoundTrip.h"
#include "MatchWindow.h"
#include "OwnedRaster.h"
#include "RefineRed.h"
#include "SearchTestSupport.h"
#include "SyntheticScene.h"
#include "TextureMixScene.h"
#include "UpsampleLeftImage.h"
#include "WideScene.h"
#include "WideSearch.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;

// A search's result and its costs, what the refine step starts from, and
// the pictures searched.
struct Searched {
    OwnedRaster result;
    CostMap costs;
    OwnedRaster left;
    OwnedRaster anaglyph;

    CarriedRed Carried() { return {anaglyph.View(), left.View()}; }
};

Searched Search(const testing::SyntheticStereoPair& pair, bool wide, const OwnedRaster& anaglyphUsed, int threads) {
    const int width = pair.left.Width();
    const int height = pair.left.Height();
    OwnedRaster upsampled(2 * width - 1, 2 * height - 1);
    Searched searched{OwnedRaster(width, height, 0xFFFFFF), {}, pair.left, anaglyphUsed};
    OwnedRaster& left = searched.left;
    OwnedRaster& anaglyph = searched.anaglyph;
    UpsampleLeftImage(left.View(), upsampled.View());
    searched.costs.withOffsets = true;
    // An anaglyph through a lossy file is searched with its green mended, as
    // a run does; the refine step then reads that green too.
    OwnedRaster mended(width, height);
    const bool lossy = RedsDiffer(searched.Carried());
    if (lossy)
        MendGreen(searched.Carried(), mended.View(), threads);
    const RasterView searchedAnaglyph = lossy ? mended.View() : anaglyph.View();
    const RowHook keepGoing = [](int) { return false; };
    if (wide)
        ReconstructRightImageWide(searchedAnaglyph, upsampled.View(), searched.result.View(), keepGoing, threads,
                                  nullptr, &searched.costs);
    else
        ReconstructRightImageFast(searchedAnaglyph, upsampled.View(), searched.result.View(), keepGoing, threads,
                                  nullptr, &searched.costs);
    return searched;
}

TEST(MatchWeight, OneOverOnePlusTheSquaredCostRatioIn255ths) {
    const struct {
        float cost;
        int weight;
    } cases[] = {{kNoCost, 0}, {0.0f, 255}, {kSureMatchCost, 128}, {3 * kSureMatchCost, 26}, {1e9f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MatchWeight(c.cost), c.weight) << c.cost;
}

TEST(FillRadius, AnEightiethOfTheWidthAndAtLeastFour) {
    const struct {
        int width;
        int radius;
    } cases[] = {{33, 4}, {399, 4}, {400, 5}, {640, 8}, {1279, 15}, {1280, 16}, {2560, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(FillRadius(c.width), c.radius) << c.width;
}

// The fill's column sums gain a row and lose another the same on every
// instruction set: every weight from 0 to 255, channels at both ends, rows
// that end inside a vector, with margins beside them that stay as they were.
// Where the rows carry the anaglyph's and the left picture's reds and there
// is an eleventh sum, it gains and loses their squared differences; without
// either, an eleventh sum stays as it was.
TEST(FillSums, EveryInstructionSetAddsOneRowAndTakesAwayAnother) {
    constexpr int kMostWidth = 300;
    const auto words = [](std::uint32_t seed, PixelWord first, PixelWord second) {
        std::vector<PixelWord> row = testing::ScatteredWords(kMostWidth, seed);
        row[1] = first;
        row[2] = second;
        return row;
    };
    // Channels at both ends; reds that differ by the most, both ways.
    const std::vector<PixelWord> pixelsIn = words(77, 0xFFFFFFFF, 0), pixelsOut = words(80, 0, 0xFFFFFFFF);
    const std::vector<PixelWord> anaglyphIn = words(78, 0xFF0000, 0), leftIn = words(79, 0, 0xFFFFFF);
    const std::vector<PixelWord> anaglyphOut = words(81, 0, 0xFF0000), leftOut = words(82, 0xFF0000, 0);
    std::vector<std::uint8_t> weightsIn(kMostWidth), weightsOut(kMostWidth);
    for (int x = 0; x < kMostWidth; ++x) {
        weightsIn[x] = static_cast<std::uint8_t>(x * 7);
        weightsOut[x] = static_cast<std::uint8_t>(255 - x * 3);
    }
    const FillRow rowIn{weightsIn.data(), pixelsIn.data(), anaglyphIn.data(), leftIn.data()};
    const FillRow rowOut{weightsOut.data(), pixelsOut.data(), anaglyphOut.data(), leftOut.data()};
    const FillRow plainIn{weightsIn.data(), pixelsIn.data()};
    const FillRow plainOut{weightsOut.data(), pixelsOut.data()};
    // The products a row adds to column x, with its noise where it is summed.
    const auto products = [](const FillRow& fillRow, int x, bool noise) {
        const std::int64_t w = FillWeight(fillRow.weights[x]);
        const std::int64_t g = Green(fillRow.pixels[x]), b = Blue(fillRow.pixels[x]), t = Red(fillRow.pixels[x]);
        const std::int64_t d = noise ? Red(fillRow.anaglyph[x]) - Red(fillRow.left[x]) : 0;
        return std::array<std::int64_t, kFillSums + 1>{w,         w * g,     w * b,     w * t,     w * g * g, w * g * b,
                                                       w * b * b, w * g * t, w * b * t, w * t * t, d * d};
    };
    const struct {
        const char* name;
        const FillRow* added;
        const FillRow* taken;
        int sums;
        bool noise;
    } cases[] = {
        {"one added", &plainIn, nullptr, kFillSums, false},
        {"one taken", nullptr, &plainOut, kFillSums, false},
        {"one added, one taken", &plainIn, &plainOut, kFillSums, false},
        {"eleven sums, rows without the reds", &plainIn, &plainOut, kFillSums + 1, false},
        {"ten sums, rows with the reds", &rowIn, &rowOut, kFillSums, false},
        {"eleven sums, one added with the reds", &rowIn, nullptr, kFillSums + 1, true},
        {"eleven sums, one taken with the reds", nullptr, &rowOut, kFillSums + 1, true},
        {"eleven sums, both with the reds", &rowIn, &rowOut, kFillSums + 1, true},
    };
    for (const std::int64_t instructionSet : hwy::SupportedAndGeneratedTargets()) {
        const testing::InstructionSetPin pin(instructionSet);
        SCOPED_TRACE(hwy::TargetName(instructionSet));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            for (const int width : {1, 7, 16, 37, kMostWidth}) {
                const FillSumLayout layout{width, c.sums, 3};
                std::vector<std::int64_t> sums(layout.Count());
                for (std::size_t i = 0; i < sums.size(); ++i)
                    sums[i] = static_cast<std::int64_t>(i) * 1000003;
                const std::vector<std::int64_t> before = sums;
                MoveFillRows(c.added, c.taken, layout, sums.data());
                for (int x = 0; x < width; ++x) {
                    const std::array<std::int64_t, kFillSums + 1> zero{};
                    const auto in = c.added ? products(*c.added, x, c.noise) : zero;
                    const auto out = c.taken ? products(*c.taken, x, c.noise) : zero;
                    for (int k = 0; k < c.sums; ++k) {
                        const std::size_t at = layout.Index(x, k);
                        ASSERT_EQ(sums[at], before[at] + in[k] - out[k])
                            << "width " << width << ", column " << x << ", sum " << k;
                        sums[at] = before[at];
                    }
                }
                EXPECT_EQ(sums, before) << "a value past the row's columns or in a margin changed, width " << width;
            }
        }
    }
}

// The windows slide the same on every instruction set: each run's sums
// are its starting sum plus what entered less what left, column by column,
// for runs that end inside a vector or before the first, and values that
// take all 64 bits; what lies past the slid columns stays as it was.
TEST(FillSums, EveryInstructionSetSlidesTheWindowsAlong) {
    constexpr int kRuns = 3;
    constexpr int kMostCount = 70;
    constexpr std::ptrdiff_t kStride = kMostCount + 5;
    std::array<std::vector<std::int64_t>, kRuns> entering, leaving;
    for (int r = 0; r < kRuns; ++r) {
        for (int j = 0; j < kMostCount; ++j) {
            const std::int64_t enters = (j * 7919 + r * 104729) % 100003;
            const std::int64_t leaves = (j * 6151 + r * 1299709) % 99991;
            entering[r].push_back(enters * (j % 3 == 0 ? 1 : 1000000007));
            leaving[r].push_back(leaves * (j % 5 == 0 ? 1000000009 : 1));
        }
    }
    const std::array<std::int64_t, kRuns> start = {0, -123456789012345, 987654321098765};
    std::array<const std::int64_t*, kRuns> in{}, out{};
    for (int r = 0; r < kRuns; ++r) {
        in[r] = entering[r].data();
        out[r] = leaving[r].data();
    }
    for (const std::int64_t instructionSet : hwy::SupportedAndGeneratedTargets()) {
        const testing::InstructionSetPin pin(instructionSet);
        SCOPED_TRACE(hwy::TargetName(instructionSet));
        for (const int count : {0, 1, 2, 3, 5, 8, 15, 16, 17, 33, 64, kMostCount}) {
            std::array<std::int64_t, kRuns> windows = start;
            std::vector<std::int64_t> slid(kRuns * kStride, 77);
            SlideFillWindows(in.data(), out.data(), kRuns, count, windows.data(), slid.data(), kStride);
            for (int r = 0; r < kRuns; ++r) {
                std::int64_t sum = start[r];
                for (int j = 0; j < kStride; ++j) {
                    if (j < count)
                        sum += entering[r][j] - leaving[r][j];
                    ASSERT_EQ(slid[r * kStride + j], j < count ? sum : 77)
                        << "count " << count << ", run " << r << ", column " << j;
                }
                EXPECT_EQ(windows[r], sum) << "count " << count << ", run " << r;
            }
        }
    }
}

// A pixel matched at a low cost keeps nearly all of its red, unless the
// search kept the offsets and the pixel's stands more than one pixel apart
// from those of the places around it: then its red is taken most of the way
// to the line that the red of the rest follows (here red = green). Places
// outside the picture or without an offset side with the pixel.
TEST(RefineRed, LowersTheWeightOfAPixelWhoseOffsetStandsApartFromItsNeighbours) {
    constexpr int kSize = 24;
    constexpr int kCommonOffset = 10;
    const struct {
        const char* name;
        bool offsetsKept;
        int x, y;
        int offset;
        bool placeWithoutOffset;  // one of the eight places around has none
        bool refined;
    } cases[] = {
        {"apart by 20 half pixels", true, 12, 12, kCommonOffset + 20, true, true},
        {"apart at the top, three places outside", true, 12, 1, kCommonOffset - 20, false, true},
        {"apart at the top, three outside and one without", true, 12, 1, kCommonOffset - 20, true, false},
        {"apart in a corner, five places outside", true, 1, 1, kCommonOffset - 20, false, false},
        {"apart by one pixel only", true, 12, 12, kCommonOffset + 2, false, false},
        {"offsets not kept", false, 12, 12, kCommonOffset + 20, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRaster picture(kSize, kSize);
        CostMap costs(kSize, kSize, c.offsetsKept);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const int green = 20 + 4 * x + 2 * y;
                picture.At(x, y) = static_cast<PixelWord>(green) << 16 | static_cast<PixelWord>(green) << 8 | 100;
                costs.perWeight[costs.Index(x, y)] = 0.0f;
                costs.KeepOffset(costs.Index(x, y), kCommonOffset);
            }
        }
        if (c.placeWithoutOffset)
            costs.perWeight[costs.Index(c.x + NeighbourReach(kSize), c.y + NeighbourReach(kSize))] = kNoCost;
        // The pixel's red is wrong.
        costs.KeepOffset(costs.Index(c.x, c.y), c.offset);
        costs.perWeight[costs.Index(c.x, c.y)] = kSureMatchCost / 5;
        const int green = Green(picture.At(c.x, c.y));
        picture.At(c.x, c.y) = (picture.At(c.x, c.y) & ~kRedMask) | static_cast<PixelWord>(green + 90) << 16;

        OwnedRaster refined = picture;
        RefineRed(costs, refined.View(), 1);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                if (x != c.x || y != c.y) {
                    ASSERT_EQ(refined.At(x, y), picture.At(x, y)) << "(" << x << ", " << y << ")";
                }
            }
        }
        if (c.refined)
            EXPECT_LT(Red(refined.At(c.x, c.y)), green + 45);
        else
            EXPECT_GT(Red(refined.At(c.x, c.y)), green + 80);
    }
}

// Where the anaglyph's red is the left picture's, as made, the carried red
// tells of no noise, and the step gives the bytes it gives without it; where
// a JPEG file changed it, the step gives other bytes.
TEST(RefineRed, TheCarriedRedChangesNothingWhereTheAnaglyphIsAsMade) {
    for (const bool jpeg : {false, true}) {
        SCOPED_TRACE(jpeg ? "through JPEG" : "as made");
        const testing::SyntheticStereoPair pair = testing::MakeDiscStereoPair(200, 150, 7, false);
        Searched searched = Search(pair, false, jpeg ? testing::ThroughJpeg(pair.anaglyph, 75) : pair.anaglyph, 2);
        const CarriedRed carried = searched.Carried();
        OwnedRaster with = searched.result;
        OwnedRaster without = searched.result;
        CostMap costs = searched.costs;
        RefineRed(costs, with.View(), 2, &carried);
        costs = searched.costs;
        RefineRed(costs, without.View(), 2);
        EXPECT_EQ(with == without, !jpeg);
    }
}

// A scene searched, and refined on `threads` threads.
struct RefineCase {
    const char* name;
    testing::SyntheticStereoPair (*make)();
    bool wide;
    bool jpeg;  // the anaglyph as it comes back from a JPEG file of quality 75
};

void PrintTo(const RefineCase& c, std::ostream* out) { *out << c.name; }

OwnedRaster AnaglyphOf(const RefineCase& c, const testing::SyntheticStereoPair& pair) {
    return c.jpeg ? testing::ThroughJpeg(pair.anaglyph, 75) : pair.anaglyph;
}

class RefineRedScenes : public ::testing::TestWithParam<RefineCase> {};

// Only the red of pixels with a cost changes, some of it does, and the red
// PSNR does not drop; the same bytes come out on any thread count. The step
// reads the red the anaglyph carries, as a run does.
TEST_P(RefineRedScenes, ChangesOnlyTheRedOfSearchedPixelsNeverLowersItsPsnrAndIsTheSameOnEveryThreadCount) {
    const RefineCase& c = GetParam();
    const testing::SyntheticStereoPair pair = c.make();
    Searched searched = Search(pair, c.wide, AnaglyphOf(c, pair), 2);
    const CarriedRed carried = searched.Carried();
    OwnedRaster refined = searched.result;
    CostMap costs = searched.costs;  // the step lets go of the offsets it holds
    RefineRed(costs, refined.View(), 1, &carried);
    EXPECT_TRUE(costs.horizontal.empty());

    int redChanged = 0;
    for (int y = 0; y < refined.Height(); ++y) {
        for (int x = 0; x < refined.Width(); ++x) {
            const PixelWord before = searched.result.At(x, y);
            const PixelWord after = refined.At(x, y);
            if (searched.costs.perWeight[searched.costs.Index(x, y)] < 0.0f) {
                ASSERT_EQ(after, before) << "margin pixel (" << x << ", " << y << ")";
            }
            ASSERT_EQ(after & ~kRedMask, before & ~kRedMask) << "green and blue at (" << x << ", " << y << ")";
            redChanged += Red(after) != Red(before);
        }
    }
    EXPECT_GT(redChanged, 0);

    const double before = testing::RedPsnr(searched.result, pair.right, kSearchMargin);
    const double after = testing::RedPsnr(refined, pair.right, kSearchMargin);
    RecordProperty("red_psnr_before_dB", std::to_string(before));
    RecordProperty("red_psnr_after_dB", std::to_string(after));
    EXPECT_GE(after, before);

    for (const int threads : {2, 3, 8}) {
        OwnedRaster again = searched.result;
        costs = searched.costs;
        RefineRed(costs, again.View(), threads, &carried);
        EXPECT_TRUE(again == refined) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefineRedScenes,
    ::testing::Values(
        RefineCase{"RectanglesStandard",
                   [] { return testing::MakeSyntheticStereoPair(320, 180, 5, testing::SceneColours::Photographic); },
                   false, false},
        RefineCase{"TextureMixStandard", [] { return testing::MakeTextureMixPair(320, 180, 3); }, false, false},
        RefineCase{"TextureMixStandardJpeg", [] { return testing::MakeTextureMixPair(320, 180, 3); }, false, true},
        RefineCase{"TextureMixWide", [] { return testing::MakeTextureMixPair(320, 180, 3); }, true, false},
        RefineCase{"TextureMixWideJpeg", [] { return testing::MakeTextureMixPair(320, 180, 3); }, true, true},
        RefineCase{"Wide640", [] { return testing::MakeWideStereoPair(640); }, true, false},
        RefineCase{"Wide640Jpeg", [] { return testing::MakeWideStereoPair(640); }, true, true},
        RefineCase{"Motif640", [] { return testing::MakeMotifStereoPair(640); }, true, false},
// Under AddressSanitizer the 1280-wide runs take minutes; the 640-wide ones
// search the same pyramid of levels.
#if !defined(__SANITIZE_ADDRESS__)
        RefineCase{"Wide1280", [] { return testing::MakeWideStereoPair(1280); }, true, false},
        RefineCase{"Wide1280Jpeg", [] { return testing::MakeWideStereoPair(1280); }, true, true},
#endif
        RefineCase{"Motif640Jpeg", [] { return testing::MakeMotifStereoPair(640); }, true, true},
        // Discs flat on noise whose red is its own, through a JPEG file: right
        // matches beside the discs' edges cost as much as wrong ones.
        RefineCase{"DiscsFlatStandardJpeg", [] { return testing::MakeDiscStereoPair(400, 300, 7, false); }, false,
                   true},
        RefineCase{"DiscsFlatWideJpeg", [] { return testing::MakeDiscStereoPair(400, 300, 8, false); }, true, true},
        RefineCase{"DiscsInDepthStandard", [] { return testing::MakeDiscStereoPair(400, 300, 7, true); }, false,
                   false},
        RefineCase{"DiscsInDepthWideJpeg", [] { return testing::MakeDiscStereoPair(400, 300, 8, true); }, true,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stereomend
