/*
 * Measures how strongly green and blue change around each inner pixel of the anaglyph, in two
 * passes. GradientEnergy fills a temporary grid one cell smaller than the picture each way, then
 * the constructor keeps the maximum of each 2 x 2 group of cells, which costs one more row and
 * column.
 */
#include "TextureMap.h"

#include <algorithm>

namespace stereomend {
namespace {

int Square(int v) { return v * v; }

// Sum of the squared horizontal and vertical forward differences of green and
// of blue, for every pixel but the last column and the last row.
std::vector<std::int32_t> GradientEnergy(const RasterView& anaglyph, int energyWidth, int energyHeight) {
    std::vector<std::int32_t> energy(static_cast<std::size_t>(energyWidth) * energyHeight);
    for (int y = 0; y < energyHeight; ++y) {
        const PixelWord* row = anaglyph.Row(y);
        const PixelWord* below = anaglyph.Row(y + 1);
        std::int32_t* energyRow = energy.data() + static_cast<std::size_t>(y) * energyWidth;
        for (int x = 0; x < energyWidth; ++x) {
            const PixelWord here = row[x];
            const PixelWord right = row[x + 1];
            const PixelWord down = below[x];
            // With green 10 here, 13 to the right and 8 below, and equal blues, the energy is 9 +
            // 4 = 13.
            energyRow[x] = Square(Green(here) - Green(right)) + Square(Green(here) - Green(down)) +
                           Square(Blue(here) - Blue(right)) + Square(Blue(here) - Blue(down));
        }
    }
    return energy;
}

}  // namespace

TextureMap::TextureMap(const RasterView& anaglyph)
    : width_(std::max(0, anaglyph.width - 2)), height_(std::max(0, anaglyph.height - 2)) {
    // A picture under three pixels wide or high has no inner pixel, so values_ stays empty.
    if (width_ == 0 || height_ == 0)
        return;
    const int energyWidth = anaglyph.width - 1;
    const std::vector<std::int32_t> energy = GradientEnergy(anaglyph, energyWidth, anaglyph.height - 1);
    values_.resize(static_cast<std::size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
        const std::int32_t* upper = energy.data() + static_cast<std::size_t>(y) * energyWidth;
        const std::int32_t* lower = upper + energyWidth;
        // At the last x, W - 3, x + 1 is the energy grid's last column.
        for (int x = 0; x < width_; ++x)
            values_[static_cast<std::size_t>(y) * width_ + x] =
                std::max({upper[x], upper[x + 1], lower[x], lower[x + 1]});
    }
}

}  // namespace stereomend
