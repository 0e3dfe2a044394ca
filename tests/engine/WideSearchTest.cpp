#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FastSearch.h"
#include "MatchWindow.h"
#include "Messages.h"
#include "OffsetSearch.h"
#include "OwnedRaster.h"
#include "SearchTestSupport.h"
#include "ReconstructRightImage.h"
#include "SyntheticScene.h"
#include "TextureMap.h"
#include "UpsampleLeftImage.h"
#include "WideScene.h"
#include "WideSearch.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;
using testing::FirstDifference;
using testing::Hash;
using testing::InstructionSetPin;
using testing::kUntouched;

struct Pictures {
    OwnedRaster left;
    OwnedRaster anaglyph;
    OwnedRaster right;  // the truth, where the test knows it
};

enum class Pattern { Random, Flat, Scene, WideScene };

Pictures MakePictures(Pattern pattern, int width, int height) {
    if (pattern == Pattern::Scene || pattern == Pattern::WideScene) {
        testing::SyntheticStereoPair pair = pattern == Pattern::Scene
                                                ? testing::MakeSyntheticStereoPair(width, height, 7)
                                                : testing::MakeWideStereoPair(width);
        return {std::move(pair.left), std::move(pair.anaglyph), std::move(pair.right)};
    }
    Pictures pictures{OwnedRaster(width, height), OwnedRaster(width, height), OwnedRaster(width, height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t h1 = Hash(x, y, 1);
            const std::uint32_t h2 = Hash(x, y, 2);
            // A flat anaglyph over a flat left picture makes every candidate
            // tie; the red still varies, so a wrong tie winner shows.
            pictures.left.At(x, y) = pattern == Pattern::Flat ? (h1 & 0xFF0000) | 0x5060 : h1;
            pictures.anaglyph.At(x, y) = pattern == Pattern::Flat ? 0x405060 : h2;
        }
    }
    return pictures;
}

// A random left picture and a right one that sees everything `shiftX` pixels
// to the left and `shiftY` up: a single shift, so the true red of every
// pixel whose match lies inside the left picture is known exactly.
Pictures MakeShiftedPictures(int width, int height, int shiftX, int shiftY) {
    Pictures pictures{OwnedRaster(width, height), OwnedRaster(width, height), OwnedRaster(width, height)};
    const auto texture = [](int x, int y) { return Hash(static_cast<std::uint32_t>(x + 1000), static_cast<std::uint32_t>(y + 1000), 3) & 0xFFFFFF; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pictures.left.At(x, y) = texture(x, y);
            pictures.right.At(x, y) = texture(x + shiftX, y + shiftY);
            pictures.anaglyph.At(x, y) = (texture(x, y) & kRedMask) | (pictures.right.At(x, y) & 0xFFFF);
        }
    }
    return pictures;
}

struct SearchRun {
    OwnedRaster result;
    std::vector<int> hookRows;
    bool hookOnCallingThread = true;
    OffsetMap offsets;
    CostMap costs;
};

enum class Search { Standard, Wide };

// The wide search is asked for its offsets unless `wantOffsets` is false
// (then its finest level keeps only a few bands of them at a time); both
// searches are asked for their costs, with the horizontal offsets kept
// beside them.
SearchRun RunSearch(Search search, const Pictures& pictures, bool bottomUp = false, int threads = 1,
                    int stopAfterRow = -1, bool wantOffsets = true) {
    const int width = pictures.left.Width();
    const int height = pictures.left.Height();
    OwnedRaster upsampled(2 * width - 1, 2 * height - 1, 0, bottomUp);
    OwnedRaster anaglyph = pictures.anaglyph.WithRowOrder(bottomUp);
    UpsampleLeftImage(pictures.left.WithRowOrder(bottomUp).View(), upsampled.View());
    SearchRun run{OwnedRaster(width, height, kUntouched, bottomUp), {}, true, {}, {}};
    run.costs.withOffsets = true;
    const std::thread::id caller = std::this_thread::get_id();
    const RowHook hook = [&](int row) {
        run.hookRows.push_back(row);
        run.hookOnCallingThread = run.hookOnCallingThread && std::this_thread::get_id() == caller;
        return row == stopAfterRow;
    };
    if (search == Search::Standard) {
        ReconstructRightImageFast(anaglyph.View(), upsampled.View(), run.result.View(), hook, threads, &run.offsets,
                                  &run.costs);
    } else {
        ReconstructRightImageWide(anaglyph.View(), upsampled.View(), run.result.View(), hook, threads,
                                  wantOffsets ? &run.offsets : nullptr, &run.costs);
    }
    return run;
}

// The words a search composes from its offsets.
OwnedRaster ComposeFromOffsets(const Pictures& pictures, const OffsetMap& offsets) {
    const int width = pictures.left.Width();
    const int height = pictures.left.Height();
    OwnedRaster upsampled(2 * width - 1, 2 * height - 1);
    UpsampleLeftImage(const_cast<OwnedRaster&>(pictures.left).View(), upsampled.View());
    OwnedRaster composed(width, height, kUntouched);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = offsets.Index(x, y);
            if (offsets.computed[at])
                composed.At(x, y) = (pictures.anaglyph.At(x, y) & 0xFFFF) |
                                    (upsampled.At(2 * x + offsets.horizontal[at], 2 * y + offsets.vertical[at]) &
                                     kRedMask);
        }
    }
    return composed;
}

// The cost of offset (k, l) at pixel (x, y), summed window cell by window
// cell, the half-pixel picture's edges repeated; and the same per weight.
std::int32_t CostOfOffset(const OwnedRaster& anaglyph, const OwnedRaster& upsampled, const TextureMap& texture, int x,
                          int y, int k, int l) {
    const MatchWindow& window = WindowForTexture(texture.TextureAt(x, y));
    std::int32_t sum = 0;
    for (int dy = -window.radius; dy <= window.radius; ++dy) {
        for (int dx = -window.radius; dx <= window.radius; ++dx) {
            const PixelWord a = anaglyph.At(x + dx, y + dy);
            const PixelWord u = upsampled.At(std::clamp(2 * (x + dx) + l, 0, upsampled.Width() - 1),
                                             std::clamp(2 * (y + dy) + k, 0, upsampled.Height() - 1));
            const std::int32_t green = Green(a) - Green(u);
            const std::int32_t blue = Blue(a) - Blue(u);
            sum += window.Weight(dx, dy) * (green * green + blue * blue);
        }
    }
    return sum;
}

float CostPerWeightOfOffset(const OwnedRaster& anaglyph, const OwnedRaster& upsampled, const TextureMap& texture,
                            int x, int y, int k, int l) {
    return CostPerWeight(CostOfOffset(anaglyph, upsampled, texture, x, y, k, l),
                         WindowForTexture(texture.TextureAt(x, y)).radius == kSmallWindow.radius);
}

// Every computed pixel's cost is the cost per weight of the offset chosen,
// kept beside its horizontal offset; the others have none.
void ExpectCostsOfChosenOffsets(const Pictures& pictures, const SearchRun& run) {
    const int width = pictures.left.Width();
    const int height = pictures.left.Height();
    OwnedRaster upsampled(2 * width - 1, 2 * height - 1);
    UpsampleLeftImage(const_cast<OwnedRaster&>(pictures.left).View(), upsampled.View());
    OwnedRaster anaglyph = pictures.anaglyph;
    const TextureMap texture(anaglyph.View());
    ASSERT_EQ(run.costs.width, width);
    ASSERT_EQ(run.costs.height, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = run.offsets.Index(x, y);
            const float expected = run.offsets.computed[at]
                                       ? CostPerWeightOfOffset(anaglyph, upsampled, texture, x, y,
                                                               run.offsets.vertical[at], run.offsets.horizontal[at])
                                       : kNoCost;
            ASSERT_EQ(run.costs.perWeight[run.costs.Index(x, y)], expected) << "at (" << x << ", " << y << ")";
            if (run.offsets.computed[at]) {
                ASSERT_EQ(run.costs.horizontal[run.costs.Index(x, y)], run.offsets.horizontal[at])
                    << "at (" << x << ", " << y << ")";
            }
        }
    }
}

struct PictureCase {
    const char* name;
    int width;
    int height;
    Pattern pattern;
    bool bottomUp;
    int threads;
};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

// The offsets found for the offset picture are exactly those the standard
// search chose: composing from them gives its words. This also checks the
// offset kernel, on every instruction set, against the standard search.
class StandardOffsets : public ::testing::TestWithParam<PictureCase> {};

TEST_P(StandardOffsets, ComposeTheStandardSearchsWordsOnEveryInstructionSet) {
    const PictureCase& c = GetParam();
    const Pictures pictures = MakePictures(c.pattern, c.width, c.height);
    const SearchRun standard = RunSearch(Search::Standard, pictures, c.bottomUp, 1);
    for (const std::int64_t instructionSet : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(instructionSet));
        const InstructionSetPin pin(instructionSet);
        const SearchRun run = RunSearch(Search::Standard, pictures, c.bottomUp, c.threads);
        EXPECT_EQ(FirstDifference(ComposeFromOffsets(pictures, run.offsets), standard.result), "");
        // Found again on their own by the offset kernel, they are the same.
        OwnedRaster anaglyph = pictures.anaglyph.WithRowOrder(c.bottomUp);
        OwnedRaster upsampled(2 * c.width - 1, 2 * c.height - 1, 0, c.bottomUp);
        UpsampleLeftImage(pictures.left.WithRowOrder(c.bottomUp).View(), upsampled.View());
        const OffsetMap again = StandardSearchOffsets(anaglyph.View(), upsampled.View(), c.threads);
        EXPECT_EQ(again.horizontal, run.offsets.horizontal);
        EXPECT_EQ(again.vertical, run.offsets.vertical);
        EXPECT_EQ(again.computed, run.offsets.computed);
        ExpectCostsOfChosenOffsets(pictures, run);
    }
}

// The picture a tile of offset boxes is searched in is this wide.
constexpr int kTileTestWidth = 90;

// Up to four boxes of offsets per pixel, overlapping one another, some
// reaching past the picture's sides, some pixels sharing their left
// neighbour's boxes and some trying nothing.
int OverlappingBoxes(int x, int y, OffsetBox* boxes) {
    const std::uint32_t h = Hash(x / 2 * 2 + (x % 5 == 0), y, 7);  // mostly pairs of equal pixels
    const int count = static_cast<int>(h % 5);                      // 0 to 4 boxes
    for (int i = 0; i < count; ++i) {
        const std::uint32_t b = Hash(h, i, 8);
        // The fourth reaches above the top.
        const int k = static_cast<int>(b % 9) - 4 - 2 * (i == 3) * y;
        // The third reaches past the right side.
        const int l = static_cast<int>(b / 9 % 61) - 30 + (i == 2) * (2 * kTileTestWidth - 2 * x);
        boxes[i] = {k - static_cast<int>(b / 549 % 3), k + static_cast<int>(b / 1647 % 3),
                    l - static_cast<int>(b / 4941 % 9), l + static_cast<int>(b / 44469 % 13)};
    }
    return count;
}

// One box per pixel, each of its own l and 201 values of k, far past the
// picture's top and bottom: a strip's pixels try more offsets than are set
// out at once.
int TallBoxes(int x, int y, OffsetBox* boxes) {
    const int l = static_cast<int>(Hash(x, y, 9) % 261) - 130;
    boxes[0] = {-100, 100, l, l};
    return 1;
}

struct TileBoxesCase {
    const char* name;
    int (*candidatesOf)(int x, int y, OffsetBox* boxes);
};

void PrintTo(const TileBoxesCase& c, std::ostream* out) { *out << c.name; }

// Each pixel of a tile gets the best candidate of the union of its own
// boxes, on every instruction set.
class OffsetTileSearchBoxes : public ::testing::TestWithParam<TileBoxesCase> {};

TEST_P(OffsetTileSearchBoxes, EachPixelTakesTheBestCandidateOfItsOwnBoxes) {
    constexpr int kWidth = kTileTestWidth;
    constexpr int kHeight = 40;
    constexpr int kFirstColumn = 8;
    constexpr int kFirstRow = 8;
    constexpr int kColumns = 64;
    constexpr int kRows = 16;
    const Pictures pictures = MakePictures(Pattern::Random, kWidth, kHeight);
    OwnedRaster upsampled(2 * kWidth - 1, 2 * kHeight - 1);
    UpsampleLeftImage(const_cast<OwnedRaster&>(pictures.left).View(), upsampled.View());
    OwnedRaster anaglyph = pictures.anaglyph;
    const CandidatesOfPixel candidatesOf = GetParam().candidatesOf;

    // Every candidate of every box.
    const TextureMap texture(anaglyph.View());
    const auto cost = [&](int x, int y, int k, int l) { return CostOfOffset(anaglyph, upsampled, texture, x, y, k, l); };
    OffsetMap expected(kWidth, kHeight);
    CostMap expectedCosts(kWidth, kHeight);
    for (int y = kFirstRow; y < kFirstRow + kRows; ++y) {
        for (int x = kFirstColumn; x < kFirstColumn + kColumns; ++x) {
            OffsetBox boxes[kMaxPixelBoxes];
            const int count = candidatesOf(x, y, boxes);
            std::int32_t best = std::numeric_limits<std::int32_t>::max();
            const std::size_t at = expected.Index(x, y);
            OffsetBox all = OffsetBox::Nothing();
            for (int i = 0; i < count; ++i)
                all = all.Around(boxes[i]);
            for (int k = all.kFirst; k <= all.kLast; ++k) {
                for (int l = all.lFirst; l <= all.lLast; ++l) {
                    const bool tried = std::any_of(boxes, boxes + count, [&](const OffsetBox& box) {
                        return k >= box.kFirst && k <= box.kLast && l >= box.lFirst && l <= box.lLast;
                    });
                    if (!tried)
                        continue;
                    const std::int32_t c = cost(x, y, k, l);
                    if (c < best) {
                        best = c;
                        expected.vertical[at] = k;
                        expected.horizontal[at] = l;
                    }
                }
            }
            expected.computed[at] = count > 0 ? 1 : 0;
            if (count > 0)
                expectedCosts.perWeight[at] =
                    CostPerWeight(best, WindowForTexture(texture.TextureAt(x, y)).radius == kSmallWindow.radius);
        }
    }

    for (const std::int64_t instructionSet : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(instructionSet));
        const InstructionSetPin pin(instructionSet);
        OffsetTileSearch search;
        OffsetMap found(kWidth, kHeight);
        CostMap costs(kWidth, kHeight);
        search.Search({anaglyph.View(), upsampled.View(), kFirstRow, kRows, kFirstColumn, kColumns}, candidatesOf,
                      found, kFirstRow, &costs);
        for (std::size_t at = 0; at < expected.computed.size(); ++at) {
            SCOPED_TRACE("pixel (" + std::to_string(at % kWidth) + ", " + std::to_string(at / kWidth) + ")");
            ASSERT_EQ(found.computed[at], expected.computed[at]);
            ASSERT_EQ(found.vertical[at], expected.vertical[at]);
            ASSERT_EQ(found.horizontal[at], expected.horizontal[at]);
            ASSERT_EQ(costs.perWeight[at], expectedCosts.perWeight[at]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OffsetTileSearchBoxes,
                         ::testing::Values(TileBoxesCase{"OverlappingBoxes", OverlappingBoxes},
                                           TileBoxesCase{"TallBoxes", TallBoxes}),
                         [](const auto& info) { return std::string(info.param.name); });

// 33 x 33 has one pixel; 34 wide clips every pixel's offsets on both sides;
// 120 x 70 spans several tiles and bands of them; 32 wide has none.
INSTANTIATE_TEST_SUITE_P(Cases, StandardOffsets,
                         ::testing::Values(PictureCase{"OnePixel33x33", 33, 33, Pattern::Random, false, 1},
                                           PictureCase{"FlatTies34x40BottomUp", 34, 40, Pattern::Flat, true, 2},
                                           PictureCase{"Scene120x70", 120, 70, Pattern::Scene, false, 3},
                                           PictureCase{"Random97x51BottomUp", 97, 51, Pattern::Random, true, 2},
                                           PictureCase{"TooNarrow32x40", 32, 40, Pattern::Random, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same bytes, offsets and costs whatever the thread count and
// instruction set.
class WideSearchDeterminism : public ::testing::TestWithParam<PictureCase> {};

TEST_P(WideSearchDeterminism, SameWordsForEveryThreadCountAndInstructionSet) {
    const PictureCase& c = GetParam();
    const Pictures pictures = MakePictures(c.pattern, c.width, c.height);
    const SearchRun expected = RunSearch(Search::Wide, pictures, c.bottomUp, 1);
    EXPECT_EQ(FirstDifference(ComposeFromOffsets(pictures, expected.offsets), expected.result.WithRowOrder(false)),
              "");
    ExpectCostsOfChosenOffsets(pictures, expected);
    // Against one thread on the widest instruction set: each set on several threads.
    for (const std::int64_t instructionSet : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(std::string(hwy::TargetName(instructionSet)) + ", " + std::to_string(c.threads) + " threads");
        const InstructionSetPin pin(instructionSet);
        const SearchRun run = RunSearch(Search::Wide, pictures, c.bottomUp, c.threads);
        EXPECT_EQ(FirstDifference(run.result, expected.result), "");
        EXPECT_EQ(run.offsets.horizontal, expected.offsets.horizontal);
        EXPECT_EQ(run.offsets.vertical, expected.offsets.vertical);
        EXPECT_EQ(run.costs.perWeight, expected.costs.perWeight);
        EXPECT_EQ(run.hookRows, expected.hookRows);
        EXPECT_TRUE(run.hookOnCallingThread);
        const SearchRun banded = RunSearch(Search::Wide, pictures, c.bottomUp, c.threads, -1, false);
        EXPECT_EQ(FirstDifference(banded.result, expected.result), "");
        EXPECT_EQ(banded.costs.perWeight, expected.costs.perWeight);
        EXPECT_EQ(banded.costs.horizontal, expected.costs.horizontal);
        EXPECT_EQ(banded.hookRows, expected.hookRows);
    }
}

// 256 wide searches two levels, and its 7 bands pass through the few that
// are kept at a time when the offsets are not wanted; 341 x 90 halves odd
// sizes twice; 150 wide searches every candidate of its reach at full size;
// 33 wide has one column.
INSTANTIATE_TEST_SUITE_P(Cases, WideSearchDeterminism,
                         ::testing::Values(PictureCase{"WideScene256", 256, 144, Pattern::WideScene, false, 3},
                                           PictureCase{"Random341x90BottomUp", 341, 90, Pattern::Random, true, 2},
                                           PictureCase{"FlatTies150x40", 150, 40, Pattern::Flat, false, 2},
                                           PictureCase{"OneColumn33x60", 33, 60, Pattern::Random, false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RuleCase {
    const char* name;
    Pictures (*make)();
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

// The wide search's rule tried candidate by candidate: the pictures halved
// down to the coarsest width, every candidate within the reach there, and at
// each finer level the boxes around the doubled offsets of the pixel's coarse
// pixel and of its eight neighbours, reaching to the edge of what the pixel
// may take where a coarse offset lay at the edge of what its pixel could.
// Above the finest level, a coarse pixel whose vertical offset is not the
// median of its 3 x 3 neighbourhood's first takes the offsets of the first
// neighbour, in row order, with that median and the nearest horizontal
// offset. The search shares boxes between pixels, walks only lanes some pixel tries and
// keeps a few bands of offsets at a time; none of it may change an offset.
class WideSearchRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(WideSearchRule, EveryOffsetIsTheBestOfItsCandidatesTriedOneByOne) {
    const Pictures pictures = GetParam().make();
    struct Level {
        OwnedRaster left;
        OwnedRaster anaglyph;
        OwnedRaster upsampled;
        int margin;
        TextureMap texture{anaglyph.View()};
    };
    const auto halve = [](const OwnedRaster& picture) {
        OwnedRaster half(picture.Width() / 2, picture.Height() / 2);
        for (int y = 0; y < half.Height(); ++y) {
            for (int x = 0; x < half.Width(); ++x) {
                PixelWord word = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    PixelWord sum = 2;
                    for (int n = 0; n < 4; ++n)
                        sum += picture.At(2 * x + n % 2, 2 * y + n / 2) >> shift & 0xFF;
                    word |= sum / 4 << shift;
                }
                half.At(x, y) = word;
            }
        }
        return half;
    };
    const auto upsample = [](const OwnedRaster& left) {
        OwnedRaster upsampled(2 * left.Width() - 1, 2 * left.Height() - 1);
        UpsampleLeftImage(const_cast<OwnedRaster&>(left).View(), upsampled.View());
        return upsampled;
    };
    // Finest first; the coarser levels keep the large window's reach from
    // their sides.
    std::vector<std::unique_ptr<Level>> levels;
    levels.push_back(std::make_unique<Level>(
        Level{pictures.left, pictures.anaglyph, upsample(pictures.left), kSearchMargin}));
    while (levels.back()->left.Width() > kWideCoarsestWidth &&
           levels.back()->left.Height() / 2 >= 2 * kLargeWindow.radius + 8) {
        OwnedRaster left = halve(levels.back()->left);
        OwnedRaster upsampled = upsample(left);
        levels.push_back(std::make_unique<Level>(
            Level{std::move(left), halve(levels.back()->anaglyph), std::move(upsampled), kLargeWindow.radius}));
    }
    ASSERT_EQ(levels.size(), 3u) << "the coarsest level and two that refine";

    // What a pixel may take: its match inside the half-pixel picture and
    // within the reach.
    const auto allowed = [](const Level& level, int x, int y) {
        const int w = level.anaglyph.Width();
        const int h = level.anaglyph.Height();
        const int vertical = std::max(kMaxVerticalOffset, (2 * h * kWideReachHeightPercent + 99) / 100);
        const int horizontal = std::max(kMaxRightOffset, (2 * w + kWideReachWidthDivisor - 1) / kWideReachWidthDivisor);
        return OffsetBox{std::max(-vertical, -2 * y), std::min(vertical, 2 * (h - 1) - 2 * y),
                         std::max(-horizontal, -2 * x), std::min(horizontal, 2 * (w - 1) - 2 * x)};
    };
    // The best candidate of a pixel's boxes; the half-pixel picture's edges
    // repeat beyond its sides.
    const auto best = [](const Level& level, int x, int y, const std::vector<OffsetBox>& boxes) {
        const MatchWindow& window = WindowForTexture(level.texture.TextureAt(x, y));
        const int lastColumn = level.upsampled.Width() - 1;
        const int lastRow = level.upsampled.Height() - 1;
        std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
        std::pair<int, int> chosen{0, 0};
        OffsetBox all = OffsetBox::Nothing();
        for (const OffsetBox& box : boxes)
            all = all.Around(box);
        for (int k = all.kFirst; k <= all.kLast; ++k) {
            for (int l = all.lFirst; l <= all.lLast; ++l) {
                if (std::none_of(boxes.begin(), boxes.end(), [&](const OffsetBox& box) {
                        return k >= box.kFirst && k <= box.kLast && l >= box.lFirst && l <= box.lLast;
                    }))
                    continue;
                std::int32_t cost = 0;
                for (int dy = -window.radius; dy <= window.radius; ++dy) {
                    for (int dx = -window.radius; dx <= window.radius; ++dx) {
                        const PixelWord a = level.anaglyph.At(x + dx, y + dy);
                        const PixelWord u = level.upsampled.At(std::clamp(2 * (x + dx) + l, 0, lastColumn),
                                                               std::clamp(2 * (y + dy) + k, 0, lastRow));
                        const std::int32_t green = Green(a) - Green(u);
                        const std::int32_t blue = Blue(a) - Blue(u);
                        cost += window.Weight(dx, dy) * (green * green + blue * blue);
                    }
                }
                if (cost < lowest) {
                    lowest = cost;
                    chosen = {k, l};
                }
            }
        }
        return chosen;
    };

    const auto settle = [&allowed](const Level& level, const OffsetMap& map, int margin) {
        OffsetMap settled = map;
        const auto index = [&](int x, int y) {
            return map.Index(std::clamp(x, margin, map.width - 1 - margin),
                             std::clamp(y, margin, map.height - 1 - margin));
        };
        for (int y = margin; y < map.height - margin; ++y) {
            for (int x = margin; x < map.width - margin; ++x) {
                std::vector<std::size_t> around;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        around.push_back(index(x + dx, y + dy));
                std::vector<int> verticals;
                for (const std::size_t n : around)
                    verticals.push_back(map.vertical[n]);
                std::sort(verticals.begin(), verticals.end());
                const int median = verticals[4];
                const std::size_t at = map.Index(x, y);
                if (map.vertical[at] == median)
                    continue;
                std::size_t nearest = at;
                for (const std::size_t n : around) {
                    if (map.vertical[n] == median &&
                        (nearest == at || std::abs(map.horizontal[n] - map.horizontal[at]) <
                                              std::abs(map.horizontal[nearest] - map.horizontal[at])))
                        nearest = n;
                }
                const OffsetBox could = allowed(level, x, y);
                settled.vertical[at] = std::clamp(median, could.kFirst, could.kLast);
                settled.horizontal[at] = std::clamp(map.horizontal[nearest], could.lFirst, could.lLast);
            }
        }
        return settled;
    };

    OffsetMap coarser;
    for (int index = static_cast<int>(levels.size()) - 1; index >= 0; --index) {
        const Level& level = *levels[index];
        const int w = level.anaglyph.Width();
        const int h = level.anaglyph.Height();
        if (index > 0 && index < static_cast<int>(levels.size()) - 1)
            coarser = settle(*levels[index + 1], coarser, levels[index + 1]->margin);
        OffsetMap found(w, h);
        for (int y = level.margin; y < h - level.margin; ++y) {
            for (int x = level.margin; x < w - level.margin; ++x) {
                const OffsetBox may = allowed(level, x, y);
                std::vector<OffsetBox> boxes;
                if (index == static_cast<int>(levels.size()) - 1)
                    boxes.push_back(may);
                for (int n = 0; n < 9 && index < static_cast<int>(levels.size()) - 1; ++n) {
                    const Level& coarse = *levels[index + 1];
                    const int cx = std::clamp(std::min(x / 2, coarser.width - 1) + n % 3 - 1, coarse.margin,
                                              coarser.width - 1 - coarse.margin);
                    const int cy = std::clamp(std::min(y / 2, coarser.height - 1) + n / 3 - 1, coarse.margin,
                                              coarser.height - 1 - coarse.margin);
                    const int k = coarser.vertical[coarser.Index(cx, cy)];
                    const int l = coarser.horizontal[coarser.Index(cx, cy)];
                    const OffsetBox could = allowed(coarse, cx, cy);
                    const RefineReach& refine = index == 0 ? kWideRefineFinest : kWideRefineCoarser;
                    const int vertical = n == 4 ? refine.vertical : refine.neighbourVertical;
                    const int centreK = std::clamp(2 * k, may.kFirst, may.kLast);
                    const int centreL = std::clamp(2 * l, may.lFirst, may.lLast);
                    const OffsetBox box{k == could.kFirst ? may.kFirst : centreK - vertical,
                                        k == could.kLast ? may.kLast : centreK + vertical,
                                        l == could.lFirst ? may.lFirst : centreL - refine.horizontal,
                                        l == could.lLast ? may.lLast : centreL + refine.horizontal};
                    boxes.push_back(box.Within(may));
                }
                const auto [k, l] = best(level, x, y, boxes);
                const std::size_t at = found.Index(x, y);
                found.vertical[at] = k;
                found.horizontal[at] = l;
                found.computed[at] = 1;
            }
        }
        coarser = std::move(found);
    }

    const SearchRun run = RunSearch(Search::Wide, pictures, false, 2);
    for (std::size_t at = 0; at < coarser.computed.size(); ++at) {
        SCOPED_TRACE("pixel (" + std::to_string(at % coarser.width) + ", " + std::to_string(at / coarser.width) + ")");
        ASSERT_EQ(run.offsets.computed[at], coarser.computed[at]);
        ASSERT_EQ(run.offsets.vertical[at], coarser.vertical[at]);
        ASSERT_EQ(run.offsets.horizontal[at], coarser.horizontal[at]);
    }
    const SearchRun banded = RunSearch(Search::Wide, pictures, false, 1, -1, false);
    EXPECT_EQ(FirstDifference(banded.result, ComposeFromOffsets(pictures, coarser)), "");
}

// The made-up photograph, shifts up to a fifth of the width; one shift of 50
// pixels to the side and 4 down, so that the coarse levels choose vertical
// offsets whose boxes reach past what finer pixels may take.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideSearchRule,
    ::testing::Values(RuleCase{"WideScene", [] { return MakePictures(Pattern::WideScene, 400, 0); }},
                      RuleCase{"ShiftedDown", [] { return MakeShiftedPictures(400, 180, 50, 4); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShiftCase {
    const char* name;
    int shiftX;  // pixels
    int shiftY;
};

void PrintTo(const ShiftCase& c, std::ostream* out) { *out << c.name; }

class WideSearchReach : public ::testing::TestWithParam<ShiftCase> {};

// Shifts beyond the standard reach of 20 pixels to one side, 25 to the other
// and 2.5 up or down, up to a quarter of the width and 2 % of the height: the
// wide search takes the true red almost everywhere, the standard one cannot.
TEST_P(WideSearchReach, FindsTheTrueRedWhereTheStandardSearchCannot) {
    constexpr int kWidth = 320;
    constexpr int kHeight = 200;
    const ShiftCase& c = GetParam();
    const Pictures pictures = MakeShiftedPictures(kWidth, kHeight, c.shiftX, c.shiftY);
    const SearchRun wide = RunSearch(Search::Wide, pictures, false, 2);
    const SearchRun standard = RunSearch(Search::Standard, pictures, false, 2);
    // Pixels whose match and its window lie inside the left picture.
    int inside = 0;
    int wideRight = 0;
    int standardRight = 0;
    for (int y = 16; y < kHeight - 16; ++y) {
        for (int x = 16; x < kWidth - 16; ++x) {
            if (x + c.shiftX < 6 || x + c.shiftX > kWidth - 7 || y + c.shiftY < 6 || y + c.shiftY > kHeight - 7)
                continue;
            ++inside;
            wideRight += Red(wide.result.At(x, y)) == Red(pictures.right.At(x, y));
            standardRight += Red(standard.result.At(x, y)) == Red(pictures.right.At(x, y));
        }
    }
    EXPECT_GE(wideRight, inside * 99 / 100);
    EXPECT_LT(standardRight, inside / 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, WideSearchReach,
                         ::testing::Values(ShiftCase{"QuarterWidthRight", 80, 0},
                                           ShiftCase{"QuarterWidthLeft", -80, 0},
                                           ShiftCase{"TwoPercentDown", 45, 4},
                                           ShiftCase{"TwoPercentUp", -30, -4}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows a search handed over, without the calls made while the coarser
// levels were searched (told row 15, the row before the first).
std::vector<int> RowsHandedOver(const std::vector<int>& hookRows) {
    std::vector<int> rows;
    for (const int row : hookRows)
        if (row >= 16)
            rows.push_back(row);
    return rows;
}

TEST(WideSearchStop, EveryRowLeavesEarlierRowsCompleteAndLaterRowsUntouched) {
    // Two bands of rows and a coarser level of two bands of two tiles; stops
    // during the coarser level (row 15) and before, at and after the band the
    // helper threads are working ahead on.
    const Pictures pictures = MakePictures(Pattern::Random, 170, 60);
    const SearchRun full = RunSearch(Search::Wide, pictures, false, 3);
    ASSERT_EQ(RowsHandedOver(full.hookRows).size(), static_cast<std::size_t>(60 - 32));
    const std::vector<int> coarseTurns(full.hookRows.begin(), full.hookRows.end() - (60 - 32));
    EXPECT_EQ(coarseTurns, std::vector<int>(4, 15)) << "one turn after each tile of the coarser level";
    for (int stopRow = 15; stopRow <= 60 - 17; ++stopRow) {
        SCOPED_TRACE("stop after row " + std::to_string(stopRow));
        const SearchRun stopped = RunSearch(Search::Wide, pictures, false, 3, stopRow, stopRow % 2 == 0);
        ASSERT_EQ(RowsHandedOver(stopped.hookRows).size(), static_cast<std::size_t>(std::max(0, stopRow - 16 + 1)));
        ASSERT_EQ(stopped.hookRows.back(), stopRow);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 170; ++x)
                ASSERT_EQ(stopped.result.At(x, y), y <= stopRow ? full.result.At(x, y) : kUntouched)
                    << "at (" << x << ", " << y << ")";
    }
}

TEST(WideSearchStop, MarginIsNeverWritten) {
    const SearchRun run = RunSearch(Search::Wide, MakePictures(Pattern::Random, 90, 50), true, 2);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 90; ++x) {
            if (x < 16 || x > 90 - 17 || y < 16 || y > 50 - 17) {
                ASSERT_EQ(run.result.At(x, y), kUntouched) << "at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(WideSearchStop, TooSmallPicturesCallTheHookAsTheStandardSearchDoes) {
    for (const auto& [width, height] : {std::pair{32, 40}, std::pair{40, 32}, std::pair{20, 2}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Pictures pictures = MakePictures(Pattern::Random, width, height);
        const SearchRun standard = RunSearch(Search::Standard, pictures);
        const SearchRun wide = RunSearch(Search::Wide, pictures);
        EXPECT_EQ(wide.hookRows, standard.hookRows);
        EXPECT_EQ(FirstDifference(wide.result, OwnedRaster(width, height, kUntouched)), "");
    }
}

TEST(WideSearchArguments, AnaglyphOfAnotherSizeIsRefused) {
    OwnedRaster anaglyph(40, 41);
    OwnedRaster upsampled(79, 79);
    OwnedRaster result(40, 40, kUntouched);
    try {
        ReconstructRightImageWide(anaglyph.View(), upsampled.View(), result.View(), [](int) { return false; });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), kAnaglyphSizeMismatch);
    }
    EXPECT_EQ(result.At(20, 20), kUntouched);
}

TEST(OffsetPicture, GreysSpanTheOffsetsUsedAndPixelsWithoutOneAreBlack) {
    OffsetMap offsets(4, 2);
    const int used[] = {-10, 0, 30, -10};
    for (int x = 0; x < 4; ++x) {
        offsets.horizontal[offsets.Index(x, 1)] = used[x];
        offsets.computed[offsets.Index(x, 1)] = 1;
    }
    offsets.horizontal[offsets.Index(0, 0)] = 99;  // not computed: must not widen the range
    OwnedRaster picture(4, 2, kUntouched);
    DrawHorizontalOffsets(offsets, picture.View());
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(picture.At(x, 0), 0u);
    EXPECT_EQ(picture.At(0, 1), 32u * 0x010101);
    EXPECT_EQ(picture.At(1, 1), (32u + 10 * 223 / 40) * 0x010101);
    EXPECT_EQ(picture.At(2, 1), 255u * 0x010101);
    EXPECT_EQ(picture.At(3, 1), 32u * 0x010101);
}

TEST(OffsetPicture, OneOffsetEverywhereIsMidGrey) {
    OffsetMap offsets(2, 1);
    offsets.horizontal = {7, 7};
    offsets.computed = {1, 1};
    OwnedRaster picture(2, 1);
    DrawHorizontalOffsets(offsets, picture.View());
    EXPECT_EQ(picture.At(0, 0), 143u * 0x010101);
    EXPECT_EQ(picture.At(1, 0), 143u * 0x010101);
}

// A cost worked out by hand: the anaglyph's green and blue differ from the
// left picture's by (3, -4) everywhere, so the best place costs 3² + 4² = 25
// per unit of weight, with the large window on a flat picture (weights 192)
// and the small one on a checkerboard (weights 64; a misaligned place
// differs by 100 or more).
TEST(MatchCost, BothSearchesHandBackTheHandCheckedCostPerWeight) {
    for (const bool checkerboard : {false, true}) {
        Pictures pictures{OwnedRaster(40, 40), OwnedRaster(40, 40), OwnedRaster(40, 40)};
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                const PixelWord green = checkerboard && (x + y) % 2 == 1 ? 200 : 0;
                pictures.anaglyph.At(x, y) = 0x990000 | (green + 10) << 8 | 50;
                pictures.left.At(x, y) = 0x330000 | (green + 13) << 8 | 46;
            }
        }
        for (const Search search : {Search::Standard, Search::Wide}) {
            SCOPED_TRACE(std::string(checkerboard ? "checkerboard, " : "flat, ") +
                         (search == Search::Wide ? "wide" : "standard"));
            const SearchRun run = RunSearch(search, pictures, false, 2);
            EXPECT_EQ(run.costs.perWeight[run.costs.Index(20, 20)], 25.0f);
            EXPECT_EQ(run.costs.perWeight[run.costs.Index(15, 20)], kNoCost);
        }
    }
}

TEST(CostPicture, BlackWhenSureWhiteAtTheHighestCostAndTheMarginBlue) {
    CostMap costs(3, 2);
    costs.perWeight = {kNoCost, 0.0f, 10.0f, 40.0f, 20.0f, kNoCost};
    OwnedRaster picture(3, 2, kUntouched);
    DrawCosts(costs, picture.View());
    const PixelWord margin = picture.At(0, 0);
    EXPECT_NE(Red(margin), Blue(margin));
    EXPECT_EQ(picture.At(2, 1), margin);
    EXPECT_EQ(picture.At(1, 0), 0u);
    EXPECT_EQ(picture.At(2, 0), 64u * 0x010101);
    EXPECT_EQ(picture.At(0, 1), 255u * 0x010101);
    EXPECT_EQ(picture.At(1, 1), 128u * 0x010101);
}

}  // namespace
}  // namespace stereomend
