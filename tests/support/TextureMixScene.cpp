#include "TextureMixScene.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ValueNoise.h"

namespace stereomend::testing {
namespace {

// The surface's colour at surface point (u, v). Patches are where a coarse
// noise, stretched along x, lies above its lower third; the threshold is
// tuned so that, once the texture map's 3x3 reach widens each patch, about
// two thirds of the pixels take the small window.
PixelWord SurfaceColour(double u, double v, std::uint32_t seed) {
    const bool textured = ValueNoise(u, 1.6 * v, 5.0, seed) > 0.52;
    std::array<int, 3> channels{};
    for (std::uint32_t c = 0; c < 3; ++c) {
        double value = 128 + 90 * (ValueNoise(u, v, 60.0, seed * 5 + c) - 0.5);
        if (textured)
            value += 70 * (ValueNoise(u, v, 1.7, seed * 7 + c) - 0.5);
        channels[c] = std::clamp(static_cast<int>(std::lround(value)), 0, 255);
    }
    return static_cast<PixelWord>(channels[0] | channels[1] << 8 | channels[2] << 16);
}

}  // namespace

SyntheticStereoPair MakeTextureMixPair(int width, int height, std::uint32_t seed) {
    SyntheticStereoPair pair{OwnedRaster(width, height), OwnedRaster(width, height), OwnedRaster(width, height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The right eye sees surface point x; the left eye sees at x what
            // the right eye sees at x - disparity.
            const double disparity = 2 + 10 * ValueNoise(x, y, 90.0, seed * 13 + 1);
            pair.right.At(x, y) = SurfaceColour(x, y, seed);
            pair.left.At(x, y) = SurfaceColour(x - disparity, y, seed);
            pair.anaglyph.At(x, y) =
                (pair.left.At(x, y) & kRedMask) | (pair.right.At(x, y) & (kGreenMask | kBlueMask));
        }
    }
    return pair;
}

}  // namespace stereomend::testing
