#include "RefineRed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "OrderedBandRunner.h"

namespace stereomend {
namespace {

constexpr int kWeightOne = 255;
constexpr int kRadii = 3;
// The sums a window of the fill needs: weight, and weighted green, blue,
// red, and the products green², green·blue, blue², green·red, blue·red,
// red².
constexpr int kSums = 10;

using ColumnSums = std::vector<std::int64_t>;  // kSums per column
using WindowSums = std::array<std::int64_t, kSums>;

// What the fill reads: per pixel its weight, and the result's words.
struct FillPictures {
    const std::uint8_t* weights;
    const float* costs;
    RasterView result;

    const std::uint8_t* WeightRow(int y) const { return weights + static_cast<std::size_t>(y) * result.width; }
};

// Adds (sign 1) or takes away (sign -1) row y of the picture to each column's
// sums, each pixel counting its fill weight. A column of the largest window
// spans 8 times the smallest radius plus one rows, too many for 32 bits in
// wide pictures.
void AddRow(const FillPictures& pictures, int y, int sign, ColumnSums& sums) {
    const std::uint8_t* weights = pictures.WeightRow(y);
    const PixelWord* row = pictures.result.Row(y);
    std::int64_t* column = sums.data();
    for (int x = 0; x < pictures.result.width; ++x, column += kSums) {
        const std::int32_t w = FillWeight(weights[x]) * sign;
        if (w == 0)
            continue;
        const std::int32_t g = Green(row[x]);
        const std::int32_t b = Blue(row[x]);
        const std::int32_t t = Red(row[x]);
        column[0] += w;
        column[1] += w * g;
        column[2] += w * b;
        column[3] += w * t;
        column[4] += w * g * g;
        column[5] += w * g * b;
        column[6] += w * b * b;
        column[7] += w * g * t;
        column[8] += w * b * t;
        column[9] += w * t * t;
    }
}

// The fill at a pixel of green g and blue b from its window's sums: the
// weighted least squares line of red on green and blue, with the ridge on
// its slopes. Where the line fits its window's red worse than the matched
// red is likely to be off (half the cost per weight, the cost summing two
// channels), the fill leans towards the matched red t by the inverse of
// each one's squared error.
double Fill(const WindowSums& s, int g, int b, int t, float cost) {
    const double n = static_cast<double>(s[0]);
    const double meanG = s[1] / n;
    const double meanB = s[2] / n;
    const double meanT = s[3] / n;
    const double gg = s[4] / n - meanG * meanG + kFillRegularisation;
    const double gb = s[5] / n - meanG * meanB;
    const double bb = s[6] / n - meanB * meanB + kFillRegularisation;
    const double gt = s[7] / n - meanG * meanT;
    const double bt = s[8] / n - meanB * meanT;
    const double tt = s[9] / n - meanT * meanT;
    const double determinant = gg * bb - gb * gb;
    const double slopeG = (gt * bb - bt * gb) / determinant;
    const double slopeB = (bt * gg - gt * gb) / determinant;
    const double line = std::clamp(meanT + slopeG * (g - meanG) + slopeB * (b - meanB), 0.0, 255.0);
    // What the line leaves of the red's spread in the window.
    const double lineError = std::max(tt - slopeG * gt - slopeB * bt, 1.0);
    const double matchError = std::max(static_cast<double>(cost) / 2, 1.0);
    return (line * matchError + t * lineError) / (matchError + lineError);
}

// Refines rows firstRow to lastRow into `refined` (one byte a pixel).
void RefineRows(const FillPictures& pictures, int firstRow, int lastRow, std::uint8_t* refined) {
    const int width = pictures.result.width;
    const int height = pictures.result.height;
    const int radius0 = FillRadius(width);
    const std::array<int, kRadii> radii = {radius0, 2 * radius0, 4 * radius0};
    std::array<ColumnSums, kRadii> columns;
    for (int i = 0; i < kRadii; ++i) {
        columns[i].assign(static_cast<std::size_t>(width) * kSums, 0);
        for (int y = std::max(0, firstRow - radii[i]); y <= std::min(height - 1, firstRow + radii[i]); ++y)
            AddRow(pictures, y, 1, columns[i]);
    }
    for (int y = firstRow; y <= lastRow; ++y) {
        std::array<int, kRadii> windowRows{};
        for (int i = 0; i < kRadii; ++i) {
            const int r = radii[i];
            if (y > firstRow) {
                if (y + r < height)
                    AddRow(pictures, y + r, 1, columns[i]);
                if (y - r - 1 >= 0)
                    AddRow(pictures, y - r - 1, -1, columns[i]);
            }
            windowRows[i] = std::min(height - 1, y + r) - std::max(0, y - r) + 1;
        }
        const std::uint8_t* weights = pictures.WeightRow(y);
        const PixelWord* row = pictures.result.Row(y);
        std::uint8_t* out = refined + static_cast<std::size_t>(y) * width;
        // Each radius's window sums, slid along the row.
        std::array<WindowSums, kRadii> window{};
        for (int i = 0; i < kRadii; ++i)
            for (int x = 0; x < std::min(width, radii[i]); ++x)
                for (int k = 0; k < kSums; ++k)
                    window[i][k] += columns[i][static_cast<std::size_t>(x) * kSums + k];
        for (int x = 0; x < width; ++x) {
            for (int i = 0; i < kRadii; ++i) {
                const int r = radii[i];
                if (x + r < width)
                    for (int k = 0; k < kSums; ++k)
                        window[i][k] += columns[i][static_cast<std::size_t>(x + r) * kSums + k];
                if (x - r - 1 >= 0)
                    for (int k = 0; k < kSums; ++k)
                        window[i][k] -= columns[i][static_cast<std::size_t>(x - r - 1) * kSums + k];
            }
            const int t = Red(row[x]);
            out[x] = static_cast<std::uint8_t>(t);
            const int w = weights[x];
            if (w == kWeightOne || pictures.costs[static_cast<std::size_t>(y) * width + x] < 0.0f)
                continue;
            // The smallest window whose weights make up enough of it; else
            // the largest that holds any.
            int chosen = -1;
            for (int i = 0; i < kRadii && chosen < 0; ++i) {
                const std::int64_t area = static_cast<std::int64_t>(windowRows[i]) *
                                          (std::min(width - 1, x + radii[i]) - std::max(0, x - radii[i]) + 1);
                if (window[i][0] >= kLeastFillWeight * kWeightOne * static_cast<double>(area))
                    chosen = i;
            }
            if (chosen < 0 && window[kRadii - 1][0] > 0)
                chosen = kRadii - 1;
            if (chosen < 0)
                continue;
            const double q = Fill(window[chosen], Green(row[x]), Blue(row[x]), t,
                                  pictures.costs[static_cast<std::size_t>(y) * width + x]);
            out[x] = static_cast<std::uint8_t>(std::lround((w * t + (kWeightOne - w) * q) / kWeightOne));
        }
    }
}

}  // namespace

int MatchWeight(float costPerWeight) {
    if (costPerWeight < 0.0f)
        return 0;
    const double ratio = costPerWeight / static_cast<double>(kSureMatchCost);
    return static_cast<int>(std::lround(kWeightOne / (1.0 + ratio * ratio)));
}

int FillRadius(int width) { return std::max(4, width / 80); }

void RefineRed(const CostMap& costs, const RasterView& result, int threadCount) {
    const int width = result.width;
    const int height = result.height;
    if (costs.width != width || costs.height != height || width == 0 || height == 0)
        return;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    // The weights and, further on, the refined red, in one block of just
    // their size (whole 2 MB pages would more than double them at 640 x 360).
    std::vector<std::uint8_t> bytes(2 * pixels);
    std::uint8_t* const weights = bytes.data();
    std::uint8_t* const refined = bytes.data() + pixels;
    // Pixels without a cost weigh nothing and keep their red.
    ForBandsOfRows(0, height - 1, width, threadCount, [&](int firstRow, int lastRow) {
        for (std::size_t i = static_cast<std::size_t>(firstRow) * width; i < static_cast<std::size_t>(lastRow + 1) * width;
             ++i)
            weights[i] = static_cast<std::uint8_t>(MatchWeight(costs.perWeight[i]));
    });
    // The fill reads the matched red of the rows around each band, so the
    // refined red waits in a picture of its own until every band is done.
    const FillPictures pictures{weights, costs.perWeight.data(), result};
    ForBandsOfRows(0, height - 1, width * 60, threadCount,
                   [&](int firstRow, int lastRow) { RefineRows(pictures, firstRow, lastRow, refined); });
    ForBandsOfRows(0, height - 1, width, threadCount, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y <= lastRow; ++y) {
            PixelWord* row = result.Row(y);
            const std::uint8_t* red = refined + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x)
                row[x] = (row[x] & ~kRedMask) | static_cast<PixelWord>(red[x]) << 16;
        }
    });
}

}  // namespace stereomend
