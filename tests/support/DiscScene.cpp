#include "DiscScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ValueNoise.h"

namespace stereomend::testing {
namespace {

// A number in [0, 1) drawn from the seed, a stream and an index.
double Draw(std::uint32_t seed, std::uint32_t stream, std::uint32_t index) {
    return (LatticeHash(index, stream, seed) >> 8) / 16777216.0;
}

// A plane of one channel's noise over the scene: about normal, spread 50
// around 128, then blurred by a Gaussian of spread 2.5 pixels (scaled with
// the picture), which leaves a grain a few pixels wide of spread about 6.
std::vector<float> BlurredNoise(int width, int height, double blur, std::uint32_t seed, std::uint32_t channel) {
    std::vector<float> plane(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The sum of four uniform numbers, scaled to a spread of 50.
            double sum = 0;
            for (std::uint32_t k = 0; k < 4; ++k)
                sum += Draw(seed, channel * 4 + k, static_cast<std::uint32_t>(y * width + x));
            const double spread = std::sqrt(4.0 / 12);  // of the sum of four uniform numbers
            plane[static_cast<std::size_t>(y) * width + x] = static_cast<float>(128 + (sum - 2) * 50 / spread);
        }
    }
    const int reach = static_cast<int>(std::ceil(3 * blur));
    std::vector<double> taps(2 * reach + 1);
    double total = 0;
    for (int k = -reach; k <= reach; ++k)
        total += taps[k + reach] = std::exp(-k * k / (2 * blur * blur));
    std::vector<float> across(plane.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int k = -reach; k <= reach; ++k)
                sum += taps[k + reach] * plane[static_cast<std::size_t>(y) * width + std::clamp(x + k, 0, width - 1)];
            across[static_cast<std::size_t>(y) * width + x] = static_cast<float>(sum / total);
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int k = -reach; k <= reach; ++k)
                sum += taps[k + reach] * across[static_cast<std::size_t>(std::clamp(y + k, 0, height - 1)) * width + x];
            plane[static_cast<std::size_t>(y) * width + x] = static_cast<float>(sum / total);
        }
    }
    return plane;
}

struct Disc {
    double x, y, radius;  // in the right eye's picture
    int shift;            // the left eye sees the disc this many pixels further right
    PixelWord colour;
};

}  // namespace

SyntheticStereoPair MakeDiscStereoPair(int width, int height, std::uint32_t seed, bool discsAtOwnDepth) {
    const double scale = width / 400.0;
    const int backgroundShift = std::max(1, width / 50);
    const int nearest = discsAtOwnDepth ? width / 25 : 0;
    // The background as the right eye sees it, wide enough that the left
    // eye's view, shifted by backgroundShift, lies in it too.
    const int sceneWidth = width + backgroundShift;
    std::array<std::vector<float>, 3> background;
    for (std::uint32_t c = 0; c < 3; ++c)
        background[c] = BlurredNoise(sceneWidth, height, 2.5 * scale, seed, c);

    const int count = static_cast<int>(std::lround(150.0 * width * height / (400.0 * 300.0)));
    std::vector<Disc> discs(count);
    for (int i = 0; i < count; ++i) {
        const auto draw = [&](std::uint32_t stream) { return Draw(seed, 100 + stream, static_cast<std::uint32_t>(i)); };
        const int red = static_cast<int>(256 * draw(0));
        const int green = std::min(255, red / 2 + static_cast<int>(100 * draw(1)));
        const int blue = static_cast<int>(256 * draw(2));
        discs[i] = {width * draw(3), height * draw(4), (4 + 26 * draw(5)) * scale,
                    backgroundShift + static_cast<int>(std::lround(nearest * draw(6))),
                    static_cast<PixelWord>(red << 16 | green << 8 | blue)};
    }
    // Back to front; discs at one depth keep the order they were drawn in.
    std::stable_sort(discs.begin(), discs.end(), [](const Disc& a, const Disc& b) { return a.shift < b.shift; });

    const auto colourAt = [&](int x, int y, bool leftEye) {
        for (auto disc = discs.rbegin(); disc != discs.rend(); ++disc) {
            const double dx = x + 0.5 - (leftEye ? disc->shift : 0) - disc->x;
            const double dy = y + 0.5 - disc->y;
            if (dx * dx + dy * dy < disc->radius * disc->radius)
                return disc->colour;
        }
        const std::size_t at = static_cast<std::size_t>(y) * sceneWidth + x + (leftEye ? 0 : backgroundShift);
        PixelWord word = 0;
        for (int c = 0; c < 3; ++c)
            word |= static_cast<PixelWord>(std::clamp(static_cast<int>(std::lround(background[c][at])), 0, 255))
                    << (8 * c);
        return word;
    };
    SyntheticStereoPair pair{OwnedRaster(width, height), OwnedRaster(width, height), OwnedRaster(width, height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pair.left.At(x, y) = colourAt(x, y, true);
            pair.right.At(x, y) = colourAt(x, y, false);
            pair.anaglyph.At(x, y) = (pair.left.At(x, y) & kRedMask) | (pair.right.At(x, y) & (kGreenMask | kBlueMask));
        }
    }
    return pair;
}

}  // namespace stereomend::testing
