/*
 * Rebuilds the red of each pixel inside the search margin by trying every allowed offset in turn.
 * MatchCost scores an offset by weighted green and blue differences over a window picked from the
 * local texture. The red at the cheapest offset then joins the anaglyph's own green and blue.
 */
#include <algorithm>
#include <cstdint>
#include <limits>

#include "MatchWindow.h"
#include "ReconstructRightImage.h"
#include "TextureMap.h"

namespace stereomend {
namespace {

std::int32_t Square(std::int32_t v) { return v * v; }

std::int32_t MatchCost(const RasterView& anaglyph, const RasterView& upsampled, int x, int y, int k, int l,
                       const MatchWindow& window) {
    std::int32_t cost = 0;
    for (int dy = -window.radius; dy <= window.radius; ++dy) {
        for (int dx = -window.radius; dx <= window.radius; ++dx) {
            const PixelWord a = anaglyph.At(x + dx, y + dy);
            // Offsets count upsampled pixels, two to each anaglyph pixel: x + dx = 10 with l = 3
            // reads column 23.
            const PixelWord u = upsampled.At(2 * (x + dx) + l, 2 * (y + dy) + k);
            cost += window.Weight(dx, dy) * (Square(Green(a) - Green(u)) + Square(Blue(a) - Blue(u)));
        }
    }
    return cost;
}

}  // namespace

void ReconstructRightImageReference(const RasterView& anaglyph, const RasterView& upsampled,
                                    const RasterView& result, const RowHook& afterRow) {
    CheckSearchArguments(anaglyph, upsampled, result);
    const TextureMap texture(anaglyph);
    const int width = result.width;
    const int height = result.height;

    for (int y = kSearchMargin; y <= height - 1 - kSearchMargin; ++y) {
        for (int x = kSearchMargin; x <= width - 1 - kSearchMargin; ++x) {
            // One window serves all of a pixel's candidates, since costs summed under different
            // weights could not be compared.
            const MatchWindow& window = WindowForTexture(texture.TextureAt(x, y));
            // Only a strictly lower cost replaces the best, so ties go to the
            // first candidate met: the smallest k, then the smallest l.
            std::int32_t bestCost = std::numeric_limits<std::int32_t>::max();
            int bestK = 0;
            int bestL = 0;
            for (int k = -kMaxVerticalOffset; k <= kMaxVerticalOffset; ++k) {
                // The range shrinks near the sides: at width 100 and x = 98, l stops at 2 or
                // sooner, so the centre reads no column past 198.
                for (int l = -std::min(kMaxLeftOffset, x); l <= std::min(kMaxRightOffset, width - x); ++l) {
                    const std::int32_t cost = MatchCost(anaglyph, upsampled, x, y, k, l, window);
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestK = k;
                        bestL = l;
                    }
                }
            }
            result.At(x, y) = (anaglyph.At(x, y) & (kGreenMask | kBlueMask)) |
                              (upsampled.At(2 * x + bestL, 2 * y + bestK) & kRedMask);
        }
        // A true return ends the search early, leaving the rows below unwritten.
        if (afterRow(y))
            return;
    }
}

}  // namespace stereomend
