// Finding an anaglyph that was scaled, cropped or turned in the full-size
// left picture, and seeing the left picture on the anaglyph's grid. The
// anaglyphs are made from made-up scenes by averaging over each pixel's
// square, so the true placement is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <numeric>
#include <random>
#include <ostream>
#include <vector>

#include "AnaglyphPlacement.h"
#include "HalvedRed.h"
#include "JpegRoundTrip.h"
#include "KthLargest.h"
#include "KindAnaglyphs.h"
#include "PlacedPicture.h"
#include "SearchTestSupport.h"
#include "SyntheticScene.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;
using testing::SceneColours;

constexpr double kDegree = std::numbers::pi / 180;

struct PlacementCase {
    const char* name;
    double anaglyphShare;  // anaglyph pixels per left pixel
    double cropLeft, cropTop, cropRight, cropBottom;  // shares of the left picture's sides
    double angleDegrees;
    AnaglyphKind kind;
    int jpegQuality;  // 0: none
};

// The error allowed where the anaglyph's corners land, in left pixels. A
// JPEG file halves the colours' resolution, and the red's detail then comes
// from the brightness, which holds the right eye's green and blue: measured
// 0.2 pixels off at qualities 80 to 95.
double ShiftTolerance(const PlacementCase& c) { return c.jpegQuality > 0 ? 0.3 : 0.1; }

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

// The mean over pixels and channels of two pictures' differences.
double MeanDifference(OwnedRaster& a, OwnedRaster& b) {
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const PixelWord p = a.View().Row(y)[x], q = b.View().Row(y)[x];
            sum += std::abs(Red(p) - Red(q)) + std::abs(Green(p) - Green(q)) + std::abs(Blue(p) - Blue(q));
        }
    return sum / (3.0 * a.Width() * a.Height());
}

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, FindsTheTransformToAHundredthOfAPixel) {
    const PlacementCase& c = GetParam();
    constexpr int kWidth = 640, kHeight = 480;
    const testing::SyntheticStereoPair pair = MakeSyntheticStereoPair(kWidth, kHeight, 23, SceneColours::Photographic);
    const OwnedRaster full = testing::MakeAnaglyph(pair.left, pair.right, MatricesOfKind(c.kind));
    AnaglyphPlacement truth;
    truth.scale = 1 / c.anaglyphShare;
    truth.angle = c.angleDegrees * kDegree;
    truth.shiftX = c.cropLeft * kWidth;
    truth.shiftY = c.cropTop * kHeight;
    const int width = static_cast<int>((1 - c.cropLeft - c.cropRight) * kWidth * c.anaglyphShare);
    const int height = static_cast<int>((1 - c.cropTop - c.cropBottom) * kHeight * c.anaglyphShare);
    OwnedRaster anaglyph = testing::PlacedPicture(full, truth, width, height);
    if (c.jpegQuality > 0)
        anaglyph = testing::ThroughJpeg(anaglyph, c.jpegQuality);
    OwnedRaster left = pair.left;
    OwnedRaster aligned(width, height, 0x00FF00FF);
    const RasterView alignedView = aligned.View();

    const PlacementFound found =
        FindAnaglyphInLeft(left.View(), anaglyph.View(), MatricesOfKind(c.kind), &alignedView);

    // The shift's error counts where the anaglyph's corners and centre land.
    for (const auto& [u, v] : {std::pair{0.0, 0.0}, {double(width), 0.0}, {0.0, double(height)},
                              {double(width), double(height)}, {width / 2.0, height / 2.0}}) {
        EXPECT_NEAR(found.placement.LeftX(u, v), truth.LeftX(u, v), ShiftTolerance(c)) << u << ", " << v;
        EXPECT_NEAR(found.placement.LeftY(u, v), truth.LeftY(u, v), ShiftTolerance(c)) << u << ", " << v;
    }
    EXPECT_NEAR(found.placement.scale / truth.scale, 1.0, 0.001);
    EXPECT_NEAR(found.placement.angle, truth.angle, 0.02 * kDegree);
    EXPECT_GT(found.correlation, 0.9);
    EXPECT_NEAR(found.insideShare, 1.0, 1e-9);
    // The left picture it leaves on the anaglyph's grid is the one resampled
    // by the placement found, up to the last pass's few hundredths of a pixel.
    OwnedRaster resampled(width, height);
    ResampleLeftOntoAnaglyph(left.View(), found.placement, resampled.View());
    EXPECT_LT(MeanDifference(aligned, resampled), 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Anaglyphs, PlacementTest,
    ::testing::Values(PlacementCase{"HalfSizeCropped", 0.5, 0.05, 0.05, 0, 0, 0, AnaglyphKind::Colour, 0},
                      PlacementCase{"ThirdSizeCropped", 0.33, 0, 0.05, 0.05, 0, 0, AnaglyphKind::Colour, 0},
                      PlacementCase{"EightTenthsCropped", 0.8, 0.05, 0, 0, 0.05, 0, AnaglyphKind::Colour, 0},
                      PlacementCase{"EqualSizeCropped", 1.0, 0.05, 0.05, 0, 0, 0, AnaglyphKind::Colour, 0},
                      PlacementCase{"EnlargedTurned", 1.6, 0.2, 0.2, 0.2, 0.2, 1.5, AnaglyphKind::Colour, 0},
                      PlacementCase{"HalfSizeTurnedBack", 0.5, 0.05, 0.05, 0.05, 0.05, -1, AnaglyphKind::Colour, 0},
                      PlacementCase{"HalfSizeJpeg", 0.5, 0.05, 0.05, 0, 0, 0, AnaglyphKind::Colour, 80},
                      PlacementCase{"HalfSizeDubois", 0.5, 0.05, 0.05, 0, 0, 0, AnaglyphKind::Dubois, 0},
                      PlacementCase{"ThirdSizeGrey", 0.33, 0.05, 0, 0, 0.05, 0, AnaglyphKind::Grey, 0}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

TEST(PlacementSearchTest, AnotherSceneCorrelatesPoorly) {
    const testing::SyntheticStereoPair pair = MakeSyntheticStereoPair(640, 480, 23, SceneColours::Photographic);
    const testing::SyntheticStereoPair other = MakeSyntheticStereoPair(640, 480, 99, SceneColours::Photographic);
    AnaglyphPlacement half;
    half.scale = 2;
    OwnedRaster anaglyph = testing::PlacedPicture(other.anaglyph, half, 320, 240);
    OwnedRaster left = pair.left;
    const PlacementFound found =
        FindAnaglyphInLeft(left.View(), anaglyph.View(), MatricesOfKind(AnaglyphKind::Colour));
    EXPECT_LT(found.correlation, 0.5);
}

TEST(PlacementSearchTest, SecondLookFromANearPlacementKeepsTheTransform) {
    const testing::SyntheticStereoPair pair = MakeSyntheticStereoPair(640, 480, 5, SceneColours::Photographic);
    AnaglyphPlacement truth;
    truth.scale = 2;
    truth.shiftX = 30.5;
    truth.shiftY = 12;
    OwnedRaster anaglyph = testing::PlacedPicture(pair.anaglyph, truth, 300, 220);
    OwnedRaster left = pair.left;
    AnaglyphPlacement start = truth;
    start.scale = 2.03;
    start.shiftX += 3;
    start.shiftY -= 2;
    const PlacementFound found =
        RefineAnaglyphPlacement(left.View(), anaglyph.View(), MatricesOfKind(AnaglyphKind::Colour), start);
    EXPECT_NEAR(found.placement.shiftX, truth.shiftX, 0.1);
    EXPECT_NEAR(found.placement.shiftY, truth.shiftY, 0.1);
    EXPECT_NEAR(found.placement.scale, truth.scale, 0.002);
}

TEST(InsideShareTest, CountsTheAreaInsideTheLeftPicture) {
    AnaglyphPlacement placement;
    EXPECT_DOUBLE_EQ(InsideShare(placement, 100, 100, 100, 100), 1.0);
    placement.shiftX = 50;
    EXPECT_NEAR(InsideShare(placement, 100, 100, 100, 100), 0.5, 0.01);
    placement.shiftY = -50;
    EXPECT_NEAR(InsideShare(placement, 100, 100, 100, 100), 0.25, 0.01);
    placement = {};
    placement.scale = 2;
    EXPECT_NEAR(InsideShare(placement, 100, 100, 100, 100), 0.25, 0.01);
}

// Each row's span holds exactly the pixels whose centre the placement puts
// inside the left picture (edges included), for placements that cut the
// anaglyph on every side, turned either way.
TEST(InsideSpansTest, HoldExactlyThePixelsWhoseCentreLiesInside) {
    constexpr int kWidth = 90, kHeight = 70, kLeftWidth = 100, kLeftHeight = 80;
    struct Case {
        double scale, angleDegrees, shiftX, shiftY;
    };
    for (const Case& c : {Case{1, 0, 0, 0}, Case{1.37, 0, -20.3, 7.9}, Case{0.71, 1.6, 40.2, -12.7},
                          Case{1.9, -2, -33.1, -41.6}, Case{2.3, 1.1, 60.4, 30.2}, Case{1, 0, 150.2, 0},
                          Case{0.5, -0.7, 3.3, 44.9}}) {
        AnaglyphPlacement placement;
        placement.scale = c.scale;
        placement.angle = c.angleDegrees * kDegree;
        placement.shiftX = c.shiftX;
        placement.shiftY = c.shiftY;
        const std::vector<ColumnSpan> spans = InsideSpans(placement, kWidth, kHeight, kLeftWidth, kLeftHeight);
        ASSERT_EQ(spans.size(), std::size_t{kHeight});
        for (int j = 0; j < kHeight; ++j)
            for (int i = 0; i < kWidth; ++i) {
                const double x = placement.LeftX(i + 0.5, j + 0.5), y = placement.LeftY(i + 0.5, j + 0.5);
                const bool inside = x >= 0 && y >= 0 && x <= kLeftWidth && y <= kLeftHeight;
                ASSERT_EQ(i >= spans[j].first && i < spans[j].end, inside)
                    << "scale " << c.scale << ", turn " << c.angleDegrees << ", pixel " << i << ", " << j;
            }
    }
}

// The left picture's predicted red, halved, is the same floats on every
// instruction set: weights of both signs (sums clamped at 0 and at 255), the
// red alone (a colour anaglyph's, taken without the sums), and rows that end
// inside a vector.
TEST(HalvedRedTest, EveryInstructionSetGivesThePlainMeans) {
    const std::vector<PixelWord> top = testing::ScatteredWords(2 * 67, 4321);
    const std::vector<PixelWord> bottom = testing::ShiftedWords(top, 7);
    for (const std::int64_t instructionSet : hwy::SupportedAndGeneratedTargets()) {
        const testing::InstructionSetPin pin(instructionSet);
        SCOPED_TRACE(hwy::TargetName(instructionSet));
        for (const std::array<float, 3>& weights :
             {std::array{0.45f, 1.3f, -0.61f}, std::array{1.0f, 0.0f, 0.0f}, std::array{0.0f, 0.7f, 0.3f}}) {
            for (const int count : {0, 1, 7, 16, 67}) {
                std::vector<float> halved(67, -7.0f);
                HalvedPredictedRow(top.data(), bottom.data(), count, weights, halved.data());
                for (int x = 0; x < 67; ++x) {
                    const float expected = x < count ? 0.25f * ((PredictedRedOf(top[2 * x], weights) +
                                                                 PredictedRedOf(top[2 * x + 1], weights)) +
                                                                (PredictedRedOf(bottom[2 * x], weights) +
                                                                 PredictedRedOf(bottom[2 * x + 1], weights)))
                                                     : -7.0f;
                    ASSERT_EQ(halved[x], expected) << "weights " << weights[0] << ", " << weights[1] << ", "
                                                   << weights[2] << ", count " << count << ", at " << x;
                }
            }
        }
    }
}

// The fit's points and the robust reach take the k-th largest of values
// found by their bits: it must be the value a sort puts k-th, and tell how
// many of the values equal to it the first k hold, whichever bits the values
// differ in (the first 11, the middle 11 or the last 10).
TEST(KthLargestTest, GivesWhatASortGivesAtEveryRankWithTies) {
    std::mt19937 random(2024);
    const auto drawn = [&](int count, const std::vector<float>& among) {
        std::vector<float> values(count);
        for (float& value : values)
            value = among[random() % among.size()];
        return values;
    };
    std::vector<float> spread(200);
    for (float& value : spread)
        value = std::uniform_real_distribution<float>(0.0f, 65000.0f)(random);
    const std::vector<std::pair<const char*, std::vector<float>>> cases{
        {"spread out", drawn(1000, spread)},
        {"many ties, zeros among them", drawn(1000, {0.0f, 1.0f, 2.5f, 2.5f, 7.0f, 300.0f})},
        {"differing only in the last bits", drawn(500, {1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f)})},
        {"one value", std::vector<float>(40, 3.0f)},
        {"tiny and huge", drawn(300, {1e-40f, 2e-40f, 1e-30f, 3e38f, 0.0f})},
    };
    for (const auto& [name, values] : cases) {
        std::vector<float> sorted = values;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        const auto count = static_cast<std::int64_t>(values.size());
        for (const std::int64_t k : {std::int64_t{1}, std::int64_t{2}, count / 3, count / 2, count - 1, count}) {
            const RankedValue ranked = KthLargest(k, [&](const auto& visit) {
                for (const float value : values)
                    visit(value);
            });
            const float expected = sorted[k - 1];
            const auto larger = std::count_if(values.begin(), values.end(), [&](float v) { return v > expected; });
            EXPECT_EQ(ranked.value, expected) << name << ", k " << k;
            EXPECT_EQ(ranked.kept, k - larger) << name << ", k " << k;
        }
    }
}

// --- Resampling.

OwnedRaster Numbered(int width, int height) {
    OwnedRaster picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.At(x, y) = static_cast<PixelWord>((x * 7 + y * 3) % 256) << 16 |
                               static_cast<PixelWord>((x * 5 + y * 11) % 256) << 8 |
                               static_cast<PixelWord>((x * 13 + y) % 256);
    return picture;
}

TEST(ResampleTest, WholeShiftAtEqualScaleCopiesThePixels) {
    OwnedRaster left = Numbered(40, 30);
    AnaglyphPlacement placement;
    placement.shiftX = 3;
    placement.shiftY = -2;
    OwnedRaster aligned(30, 20);
    ResampleLeftOntoAnaglyph(left.View(), placement, aligned.View());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(aligned.At(x, y), left.At(x + 3, std::max(0, y - 2))) << x << ", " << y;
}

TEST(ResampleTest, HalfSizeAveragesEachTwoByTwoBlock) {
    OwnedRaster left(8, 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            left.At(x, y) = static_cast<PixelWord>(((x + y) % 2) * 200) << 16 | static_cast<PixelWord>(x * 10) << 8;
    AnaglyphPlacement placement;
    placement.scale = 2;
    OwnedRaster aligned(4, 4);
    ResampleLeftOntoAnaglyph(left.View(), placement, aligned.View());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(Red(aligned.At(x, y)), 100);
            EXPECT_EQ(Green(aligned.At(x, y)), 20 * x + 5);
        }
}

// The mean over grid pixel (i, j)'s square, in doubles: each left pixel
// weighed by the area of it that the square covers; along an axis where the
// square lies wholly outside, the nearest pixel takes it all.
std::array<double, 3> PlainSquareMean(const OwnedRaster& left, const AnaglyphPlacement& placement, int i, int j) {
    const double half = 0.5 * std::min(placement.scale, 15.0);
    const auto along = [&](double centre, int size) {
        std::vector<double> weights(size);
        for (int k = 0; k < size; ++k)
            weights[k] = std::max(0.0, std::min(centre + half, k + 1.0) - std::max(centre - half, double(k)));
        if (std::accumulate(weights.begin(), weights.end(), 0.0) < 1e-9)
            weights[std::clamp(static_cast<int>(std::floor(centre - half)), 0, size - 1)] = 1;
        return weights;
    };
    const std::vector<double> across = along(placement.LeftX(i + 0.5, j + 0.5), left.Width());
    const std::vector<double> down = along(placement.LeftY(i + 0.5, j + 0.5), left.Height());
    std::array<double, 3> sums{};
    double area = 0;
    for (int k = 0; k < left.Height(); ++k)
        for (int m = 0; m < left.Width(); ++m) {
            const double weight = across[m] * down[k];
            const PixelWord pixel = left.At(m, k);
            sums = {sums[0] + weight * Red(pixel), sums[1] + weight * Green(pixel), sums[2] + weight * Blue(pixel)};
            area += weight;
        }
    return {sums[0] / area, sums[1] / area, sums[2] / area};
}

// Shrinking (the mean over each pixel's square) gives the same words on
// every instruction set, each channel within rounding of the plain mean:
// squares cut on every side, wholly outside, wider than the most taps, rows
// that end inside a vector, and a picture stored bottom-up.
TEST(ResampleTest, EveryInstructionSetGivesTheSameMeansOverTheSquare) {
    struct Case {
        double scale, angleDegrees, shiftX, shiftY;
        int width, height;
    };
    const Case cases[] = {
        {2.5, 1.7, 3.3, -2.1, 20, 17},   // cut at the top and the right
        {3.7, -2.0, -5.2, 4.4, 15, 12},  // cut at the left and the bottom
        {17.0, 0.5, 1.0, 1.0, 4, 3},     // each square wider than the most taps
        {1.3, 0.0, -40.0, -30.0, 37, 25},  // partly wholly outside
    };
    for (const bool bottomUp : {false, true}) {
        OwnedRaster left(53, 41, 0, bottomUp);
        const std::vector<PixelWord> words = testing::ScatteredWords(53 * 41, 97);
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 53; ++x)
                left.At(x, y) = words[y * 53 + x];
        for (const Case& c : cases) {
            AnaglyphPlacement placement;
            placement.scale = c.scale;
            placement.angle = c.angleDegrees * kDegree;
            placement.shiftX = c.shiftX;
            placement.shiftY = c.shiftY;
            SCOPED_TRACE(::testing::Message() << "scale " << c.scale << (bottomUp ? ", bottom-up" : ""));
            std::vector<OwnedRaster> results;
            for (const std::int64_t instructionSet : hwy::SupportedAndGeneratedTargets()) {
                const testing::InstructionSetPin pin(instructionSet);
                results.emplace_back(c.width, c.height, testing::kUntouched);
                ResampleLeftOntoAnaglyph(left.View(), placement, results.back().View());
                ASSERT_EQ(testing::FirstDifference(results.back(), results.front()), "")
                    << hwy::TargetName(instructionSet);
            }
            for (int j = 0; j < c.height; ++j)
                for (int i = 0; i < c.width; ++i) {
                    const std::array<double, 3> mean = PlainSquareMean(left, placement, i, j);
                    const PixelWord word = results.front().At(i, j);
                    ASSERT_LE(std::abs(Red(word) - mean[0]), 0.51) << i << ", " << j;
                    ASSERT_LE(std::abs(Green(word) - mean[1]), 0.51) << i << ", " << j;
                    ASSERT_LE(std::abs(Blue(word) - mean[2]), 0.51) << i << ", " << j;
                    ASSERT_EQ(word >> 24, 0u) << i << ", " << j;
                }
        }
    }
}

TEST(ResampleTest, EnlargingKeepsAFlatPictureFlatUpToTheEdges) {
    OwnedRaster left(10, 10, 0x00804020);
    AnaglyphPlacement placement;
    placement.scale = 0.3;
    placement.angle = 1 * kDegree;
    placement.shiftX = -1;
    OwnedRaster aligned(50, 40);
    ResampleLeftOntoAnaglyph(left.View(), placement, aligned.View());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(aligned.At(x, y), 0x00804020u) << x << ", " << y;
}

}  // namespace
}  // namespace stereomend
