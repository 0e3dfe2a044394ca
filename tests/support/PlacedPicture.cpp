/*
 * Resamples a picture by mapping each output pixel back into the source and averaging what lies
 * there. An angle of exactly 0 leads to weighting by covered area, any other angle to a grid of
 * point samples. Both paths round to the nearest whole value.
 */
#include "PlacedPicture.h"

#include <algorithm>
#include <cmath>

namespace stereomend::testing {

namespace {

// The length of [low, high) inside pixel k's [k, k + 1).
double Covered(double low, double high, int k) { return std::max(0.0, std::min(high, k + 1.0) - std::max(low, double(k))); }

// Without a turn each pixel is the exact mean over its rectangle.
PixelWord ExactMean(const OwnedRaster& picture, const AnaglyphPlacement& placement, int i, int j) {
    // One corner per edge is enough because without a turn x does not depend on j, nor y on i.
    const double x0 = placement.LeftX(i, j), x1 = placement.LeftX(i + 1, j);
    const double y0 = placement.LeftY(i, j), y1 = placement.LeftY(i, j + 1);
    double sums[3] = {0, 0, 0}, total = 0;
    for (int y = static_cast<int>(std::floor(y0)); y < y1; ++y)
        for (int x = static_cast<int>(std::floor(x0)); x < x1; ++x) {
            // An x range of 1.5 to 3.25 gives pixels 1, 2 and 3 the weights 0.5, 1 and 0.25. The
            // position is still unclamped here, so parts outside the picture count in full.
            const double weight = Covered(x0, x1, x) * Covered(y0, y1, y);
            const PixelWord pixel = picture.At(std::clamp(x, 0, picture.Width() - 1), std::clamp(y, 0, picture.Height() - 1));
            sums[0] += weight * Red(pixel);
            sums[1] += weight * Green(pixel);
            sums[2] += weight * Blue(pixel);
            total += weight;
        }
    // The total is the rectangle's area, so the placement must give it a positive width and
    // height.
    const auto channel = [&](double sum) { return static_cast<PixelWord>(std::floor(sum / total + 0.5)); };
    return channel(sums[0]) << 16 | channel(sums[1]) << 8 | channel(sums[2]);
}

}  // namespace

OwnedRaster PlacedPicture(const OwnedRaster& picture, const AnaglyphPlacement& placement, int width, int height) {
    if (placement.angle == 0) {
        OwnedRaster placed(width, height);
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                placed.At(i, j) = ExactMean(picture, placement, i, j);
        return placed;
    }
    constexpr int kSamples = 12;
    OwnedRaster placed(width, height);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            int sums[3] = {0, 0, 0};
            for (int sv = 0; sv < kSamples; ++sv)
                for (int su = 0; su < kSamples; ++su) {
                    // Samples sit at the centres of the grid's cells, from 1/24 to 23/24 of the
                    // pixel.
                    const double u = i + (su + 0.5) / kSamples, v = j + (sv + 0.5) / kSamples;
                    const int x = std::clamp(static_cast<int>(std::floor(placement.LeftX(u, v))), 0, picture.Width() - 1);
                    const int y = std::clamp(static_cast<int>(std::floor(placement.LeftY(u, v))), 0, picture.Height() - 1);
                    const PixelWord pixel = picture.At(x, y);
                    sums[0] += Red(pixel);
                    sums[1] += Green(pixel);
                    sums[2] += Blue(pixel);
                }
            constexpr int kCount = kSamples * kSamples;
            // Adding 72 before dividing by 144 rounds to nearest: a sum of 1000 gives 1072 / 144 =
            // 7, not 6.
            placed.At(i, j) = static_cast<PixelWord>((sums[0] + kCount / 2) / kCount) << 16 |
                              static_cast<PixelWord>((sums[1] + kCount / 2) / kCount) << 8 |
                              static_cast<PixelWord>((sums[2] + kCount / 2) / kCount);
        }
    return placed;
}

}  // namespace stereomend::testing
