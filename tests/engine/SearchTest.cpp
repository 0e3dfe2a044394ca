#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "Messages.h"
#include "OwnedRaster.h"
#include "SearchTestSupport.h"
#include "ReconstructRightImage.h"
#include "SyntheticScene.h"
#include "UpsampleLeftImage.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;
using testing::kUntouched;

using SearchFunction = void (*)(const RasterView&, const RasterView&, const RasterView&, const RowHook&);

struct Search {
    const char* name;
    SearchFunction run;
};

void PrintTo(const Search& search, std::ostream* out) { *out << search.name; }

const Search kSearches[] = {
    {"Reference", &ReconstructRightImageReference},
    {"Default", &ReconstructRightImage},
};

// Left picture and anaglyph of one test, and the search's output.
struct Scene {
    OwnedRaster left;
    OwnedRaster anaglyph;

    Scene(int width, int height, bool bottomUp = false)
        : left(width, height, 0, bottomUp), anaglyph(width, height, 0, bottomUp) {}

    OwnedRaster Reconstruct(SearchFunction search, std::vector<int>* hookRows = nullptr, int stopAfterRow = -1,
                            bool bottomUp = false) {
        OwnedRaster upsampled(2 * left.Width() - 1, 2 * left.Height() - 1, 0, bottomUp);
        UpsampleLeftImage(left.View(), upsampled.View());
        OwnedRaster result(left.Width(), left.Height(), kUntouched, bottomUp);
        search(anaglyph.View(), upsampled.View(), result.View(), [&](int row) {
            if (hookRows)
                hookRows->push_back(row);
            return row == stopAfterRow;
        });
        return result;
    }
};

Scene RandomScene(int width, int height, std::uint32_t seed, bool bottomUp = false) {
    std::mt19937 random(seed);
    Scene scene(width, height, bottomUp);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            scene.left.At(x, y) = random() & 0x00FFFFFF;
            scene.anaglyph.At(x, y) = random() & 0x00FFFFFF;
        }
    }
    return scene;
}

class SearchTest : public ::testing::TestWithParam<Search> {
protected:
    SearchFunction search() const { return GetParam().run; }
};

// Green and blue of the anaglyph are flat at 200; the left picture's red says
// which column of the upsampled picture the red was taken from (column c
// holds red c / 2). The left picture's green decides which candidate wins.
struct OffsetRangeCase {
    const char* name;
    bool greenRampInLeft;  // false: left green equals the anaglyph's, so every candidate costs 0
    std::function<int(int x, int width)> expectedL;
};

void PrintTo(const OffsetRangeCase& rangeCase, std::ostream* out) { *out << rangeCase.name; }

class OffsetRange : public ::testing::TestWithParam<std::tuple<Search, OffsetRangeCase>> {};

TEST_P(OffsetRange, WinnerIsAtTheExpectedEndOfTheRange) {
    const auto& [search, rangeCase] = GetParam();
    const int width = 100, height = 40;
    Scene scene(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A ramp rising to the right makes every step right strictly
            // cheaper against the anaglyph's 255, so the last l wins.
            const int green = rangeCase.greenRampInLeft ? 2 * x : 200;
            scene.left.At(x, y) = static_cast<PixelWord>(x << 16 | green << 8 | 200);
            scene.anaglyph.At(x, y) = rangeCase.greenRampInLeft ? 0x00FFC8 : 0x00C8C8;
        }
    }

    const OwnedRaster result = scene.Reconstruct(search.run);

    for (int y = 16; y <= height - 17; ++y) {
        for (int x = 16; x <= width - 17; ++x) {
            const int l = rangeCase.expectedL(x, width);
            // Every vertical offset costs the same here, so k = -5, the first, wins.
            const PixelWord expected = scene.anaglyph.At(x, y) | static_cast<PixelWord>((2 * x + l) / 2) << 16;
            ASSERT_EQ(result.At(x, y), expected) << "at (" << x << ", " << y << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Searches, OffsetRange,
    ::testing::Combine(::testing::ValuesIn(kSearches),
                       ::testing::Values(OffsetRangeCase{"AllTiedTakesTheFirstCandidate", false,
                                                         [](int x, int) { return -std::min(40, x); }},
                                         OffsetRangeCase{"RampTakesTheLastCandidate", true,
                                                         [](int x, int width) { return std::min(50, width - x); }})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Window choice. The anaglyph is flat grey but for a small feature at (40, 20)
// that sets that pixel's texture. The left picture holds two copies of the
// feature: one 10 pixels right, exact, with a bright blob 5 pixels further
// right (inside the 13x13 window, outside the 7x7 one), and one 10 pixels
// left, with the centre's green one step off and no blob. The small window
// sees the exact copy; the large one sees the blob and prefers the other.
struct WindowCase {
    int centreGreen;
    int rightBlue;
    int texture;  // what the feature gives, for the test's name
    bool smallWindow;
};

void PrintTo(const WindowCase& windowCase, std::ostream* out) { *out << "texture " << windowCase.texture; }

class WindowChoice : public ::testing::TestWithParam<std::tuple<Search, WindowCase>> {};

TEST_P(WindowChoice, TextureAbove128TakesTheSmallWindow) {
    const auto& [search, windowCase] = GetParam();
    const int width = 90, height = 40, x0 = 40, y0 = 20;
    const PixelWord grey = 0x006464;
    Scene scene(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            scene.left.At(x, y) = grey;
            scene.anaglyph.At(x, y) = grey;
        }
    }
    auto placeFeature = [&](OwnedRaster& picture, int x, int centreGreen, PixelWord red) {
        picture.At(x, y0) = red | static_cast<PixelWord>(centreGreen) << 8 | 0x64;
        picture.At(x + 1, y0) = 0x006400 | static_cast<PixelWord>(windowCase.rightBlue);
    };
    placeFeature(scene.anaglyph, x0, windowCase.centreGreen, 0);
    placeFeature(scene.left, x0 + 10, windowCase.centreGreen, 0x110000);
    scene.left.At(x0 + 15, y0) = 0x00C864;
    placeFeature(scene.left, x0 - 10, windowCase.centreGreen - 1, 0x220000);

    const OwnedRaster result = scene.Reconstruct(search.run);

    const PixelWord expectedRed = windowCase.smallWindow ? 0x110000 : 0x220000;
    EXPECT_EQ(result.At(x0, y0), expectedRed | (scene.anaglyph.At(x0, y0) & 0xFFFF));
}

INSTANTIATE_TEST_SUITE_P(Searches, WindowChoice,
                         ::testing::Combine(::testing::ValuesIn(kSearches),
                                            ::testing::Values(WindowCase{104, 0x64, 32, false},
                                                              WindowCase{108, 0x64, 128, false},
                                                              WindowCase{108, 0x65, 129, true},
                                                              WindowCase{120, 0x64, 800, true})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_Texture" +
                                    std::to_string(std::get<1>(info.param).texture);
                         });

// The texture of pixel (x, y) comes from the four gradient-energy cells that
// touch its upper-left corner: cells (x - 1, y - 1) to (x, y), each cell
// holding the forward differences of its pixel to the right and downward. A
// single bright pixel raises the energy of its own cell and of the cells to
// its left and above, so one up-left of (x0, y0) reaches (x0, y0)'s texture
// and one down-right does not. The scene is WindowChoice's: the small window
// takes the exact copy (red 0x11), the large one the copy one step off (0x22).
struct TextureCellCase {
    const char* name;
    int featureDx;  // where the bright pixel stands, from (x0, y0)
    int featureDy;
    bool smallWindow;
};

void PrintTo(const TextureCellCase& c, std::ostream* out) { *out << c.name; }

class TextureCell : public ::testing::TestWithParam<std::tuple<Search, TextureCellCase>> {};

TEST_P(TextureCell, DecidesThePixelsWindow) {
    const auto& [search, cell] = GetParam();
    const int width = 90, height = 40, x0 = 40, y0 = 20;
    const PixelWord grey = 0x006464;
    Scene scene(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            scene.left.At(x, y) = grey;
            scene.anaglyph.At(x, y) = grey;
        }
    }
    // Green 0x78 beside 0x64: 400 per difference, far above the threshold.
    scene.anaglyph.At(x0 + cell.featureDx, y0 + cell.featureDy) = 0x007864;
    scene.left.At(x0 + 10 + cell.featureDx, y0 + cell.featureDy) = 0x007864;
    scene.left.At(x0 + 10, y0) |= 0x110000;
    scene.left.At(x0 + 15, y0) = 0x00C864;  // inside the 13x13 window only
    scene.left.At(x0 - 10 + cell.featureDx, y0 + cell.featureDy) = 0x007764;
    scene.left.At(x0 - 10, y0) |= 0x220000;

    const OwnedRaster result = scene.Reconstruct(search.run);

    EXPECT_EQ(result.At(x0, y0), (cell.smallWindow ? 0x110000u : 0x220000u) | grey);
}

INSTANTIATE_TEST_SUITE_P(Searches, TextureCell,
                         ::testing::Combine(::testing::ValuesIn(kSearches),
                                            ::testing::Values(TextureCellCase{"UpLeftCounts", -1, -1, true},
                                                              TextureCellCase{"DownRightDoesNot", 1, 1, false})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// One pixel's costs, worked out by hand. The anaglyph is flat grey (texture 0,
// so the large window); the left picture is black but for three 13 x 13 grey
// patches, so only a candidate centred on a patch costs little, and each
// patch differs from the anaglyph in one pixel:
//   A (at x0): green +10 at dx 2, dy 1, weight 2:   2 * 10^2 = 200
//   B (at x0 + 18): blue +12 at dx 1, dy 2, weight 1: 1 * 12^2 = 144
//   C (at x0 - 18): blue +20 at the centre, weight 4: 4 * 20^2 = 1600
// B wins. Weights read with dx and dy exchanged give A 100 and B 288, and
// weights all alike give A 100 and B 144: A would win. A search that ignores
// blue finds C and B both free and takes C, met first.
TEST_P(SearchTest, CostAtOnePixelWeighsGreenAndBlueThroughTheLargeWindow) {
    const int width = 90, height = 40, x0 = 40, y0 = 20;
    const PixelWord grey = 0x006464;
    Scene scene(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            scene.anaglyph.At(x, y) = grey;
    const auto patch = [&](int centreX, PixelWord red, int dx, int dy, PixelWord added) {
        for (int y = y0 - 6; y <= y0 + 6; ++y)
            for (int x = centreX - 6; x <= centreX + 6; ++x)
                scene.left.At(x, y) = grey;
        scene.left.At(centreX, y0) |= red;
        scene.left.At(centreX + dx, y0 + dy) += added;
    };
    patch(x0, 0x110000, 2, 1, 10 << 8);
    patch(x0 + 18, 0x220000, 1, 2, 12);
    patch(x0 - 18, 0x330000, 0, 0, 20);

    const OwnedRaster result = scene.Reconstruct(search());

    EXPECT_EQ(result.At(x0, y0), 0x220000u | grey);
}

// Which pixels a search computes and after which rows it calls the hook.
struct CoverageCase {
    int width;
    int height;
    std::vector<int> hookRows;
    int computedPixels;
};

void PrintTo(const CoverageCase& coverage, std::ostream* out) { *out << coverage.width << "x" << coverage.height; }

class Coverage : public ::testing::TestWithParam<std::tuple<Search, CoverageCase>> {};

TEST_P(Coverage, OnlyTheInteriorIsWrittenAndEverySearchedRowIsReported) {
    const auto& [search, coverage] = GetParam();
    Scene scene = RandomScene(coverage.width, coverage.height, 11);

    std::vector<int> hookRows;
    const OwnedRaster result = scene.Reconstruct(search.run, &hookRows);

    EXPECT_EQ(hookRows, coverage.hookRows);
    int computed = 0;
    for (int y = 0; y < coverage.height; ++y) {
        for (int x = 0; x < coverage.width; ++x) {
            const bool interior = x >= 16 && x <= coverage.width - 17 && y >= 16 && y <= coverage.height - 17;
            if (!interior) {
                ASSERT_EQ(result.At(x, y), kUntouched) << "margin pixel (" << x << ", " << y << ") was written";
                continue;
            }
            ++computed;
            // Blue and green are the anaglyph's, exactly; the spare bits are 0.
            ASSERT_EQ(result.At(x, y) & 0xFF00FFFF, scene.anaglyph.At(x, y) & 0xFFFF);
        }
    }
    EXPECT_EQ(computed, coverage.computedPixels);
}

std::vector<int> Rows(int first, int last) {
    std::vector<int> rows;
    for (int row = first; row <= last; ++row)
        rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Searches, Coverage,
                         ::testing::Combine(::testing::ValuesIn(kSearches),
                                            ::testing::Values(CoverageCase{33, 33, {16}, 1},
                                                              CoverageCase{32, 40, Rows(16, 23), 0},
                                                              CoverageCase{40, 32, {}, 0},
                                                              CoverageCase{2, 2, {}, 0},
                                                              CoverageCase{45, 38, Rows(16, 21), 13 * 6})),
                         [](const auto& info) {
                             const CoverageCase& c = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "_" + std::to_string(c.width) + "x" +
                                    std::to_string(c.height);
                         });

TEST_P(SearchTest, AStopAfterARowLeavesThatRowCompleteAndLaterRowsUntouched) {
    Scene scene = RandomScene(40, 44, 5);
    const OwnedRaster full = scene.Reconstruct(search());

    std::vector<int> hookRows;
    const OwnedRaster stopped = scene.Reconstruct(search(), &hookRows, 19);

    EXPECT_EQ(hookRows, Rows(16, 19));
    for (int y = 0; y < 44; ++y) {
        for (int x = 0; x < 40; ++x) {
            const PixelWord expected = y <= 19 ? full.At(x, y) : kUntouched;
            ASSERT_EQ(stopped.At(x, y), expected) << "at (" << x << ", " << y << ")";
        }
    }
}

TEST_P(SearchTest, BottomUpAndTopDownStorageGiveTheSameWords) {
    Scene topDown = RandomScene(47, 41, 3);
    Scene bottomUp(47, 41, true);
    bottomUp.left = topDown.left.WithRowOrder(true);
    bottomUp.anaglyph = topDown.anaglyph.WithRowOrder(true);

    const OwnedRaster expected = topDown.Reconstruct(search());
    const OwnedRaster actual = bottomUp.Reconstruct(search(), nullptr, -1, true);

    EXPECT_TRUE(actual == expected);
}

struct BadArguments {
    const char* name;
    int anaglyphWidth, anaglyphHeight, resultWidth, resultHeight;
    const char* message;
};

void PrintTo(const BadArguments& bad, std::ostream* out) { *out << bad.name; }

class SearchRefuses : public ::testing::TestWithParam<std::tuple<Search, BadArguments>> {};

TEST_P(SearchRefuses, BeforeTouchingTheResult) {
    const auto& [search, bad] = GetParam();
    OwnedRaster anaglyph(bad.anaglyphWidth, bad.anaglyphHeight, 0x123456);
    OwnedRaster upsampled(std::max(0, 2 * bad.resultWidth - 1), std::max(0, 2 * bad.resultHeight - 1));
    OwnedRaster result(bad.resultWidth, bad.resultHeight, kUntouched);
    bool hookCalled = false;

    try {
        search.run(anaglyph.View(), upsampled.View(), result.View(), [&](int) { return hookCalled = true; });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), bad.message);
    }
    EXPECT_FALSE(hookCalled);
    EXPECT_TRUE(result == OwnedRaster(bad.resultWidth, bad.resultHeight, kUntouched));
}

INSTANTIATE_TEST_SUITE_P(
    Searches, SearchRefuses,
    ::testing::Combine(::testing::ValuesIn(kSearches),
                       ::testing::Values(BadArguments{"EmptyAnaglyph", 0, 0, 40, 40, kScanLineIndexOutOfRange},
                                         BadArguments{"OneRowPictures", 40, 1, 40, 1, kScanLineIndexOutOfRange},
                                         BadArguments{"NarrowerAnaglyph", 39, 40, 40, 40, kAnaglyphSizeMismatch},
                                         BadArguments{"TallerAnaglyph", 40, 60, 40, 40, kAnaglyphSizeMismatch})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

double RedPsnrOverInterior(const OwnedRaster& actual, const OwnedRaster& truth) {
    double squaredError = 0;
    int count = 0;
    for (int y = 16; y <= truth.Height() - 17; ++y) {
        for (int x = 16; x <= truth.Width() - 17; ++x) {
            const int difference = Red(actual.At(x, y)) - Red(truth.At(x, y));
            squaredError += difference * difference;
            ++count;
        }
    }
    return 10 * std::log10(255.0 * 255.0 / (squaredError / count));
}

// On a made-up scene with known disparities the recovered red must be close to
// the true right picture's. Matched points give the exact red (the scene's
// texture is continuous, and the half-pixel disparity is reached by the
// upsampled picture's averaging), so what error remains comes from the strips
// that one eye sees and the other does not. 30 dB on this scene means an RMS
// error of about 8 levels; a search that picks wrong offsets, reads the wrong
// channel or mixes up left and right falls far below it (the left picture's
// own red, unshifted, scores about 17 dB here, the search about 35 dB).
TEST_P(SearchTest, RecoversTheRedOfASyntheticSceneDeterministically) {
    testing::SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(128, 96, 1);
    Scene scene(128, 96);
    scene.left = pair.left;
    scene.anaglyph = pair.anaglyph;

    const OwnedRaster result = scene.Reconstruct(search());

    EXPECT_GT(RedPsnrOverInterior(result, pair.right), 30.0);
    EXPECT_LT(RedPsnrOverInterior(pair.left, pair.right), 25.0) << "the scene is too easy to tell anything";
    EXPECT_TRUE(scene.Reconstruct(search()) == result) << "a second run gave other words";
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchTest, ::testing::ValuesIn(kSearches),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stereomend
