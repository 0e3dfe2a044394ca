#include "PlacedPicture.h"

#include <algorithm>
#include <cmath>

namespace stereomend::testing {

OwnedRaster PlacedPicture(const OwnedRaster& picture, const AnaglyphPlacement& placement, int width, int height) {
    constexpr int kSamples = 12;
    OwnedRaster placed(width, height);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            int sums[3] = {0, 0, 0};
            for (int sv = 0; sv < kSamples; ++sv)
                for (int su = 0; su < kSamples; ++su) {
                    const double u = i + (su + 0.5) / kSamples, v = j + (sv + 0.5) / kSamples;
                    const int x = std::clamp(static_cast<int>(std::floor(placement.LeftX(u, v))), 0, picture.Width() - 1);
                    const int y = std::clamp(static_cast<int>(std::floor(placement.LeftY(u, v))), 0, picture.Height() - 1);
                    const PixelWord pixel = picture.At(x, y);
                    sums[0] += Red(pixel);
                    sums[1] += Green(pixel);
                    sums[2] += Blue(pixel);
                }
            constexpr int kCount = kSamples * kSamples;
            placed.At(i, j) = static_cast<PixelWord>((sums[0] + kCount / 2) / kCount) << 16 |
                              static_cast<PixelWord>((sums[1] + kCount / 2) / kCount) << 8 |
                              static_cast<PixelWord>((sums[2] + kCount / 2) / kCount);
        }
    return placed;
}

}  // namespace stereomend::testing
