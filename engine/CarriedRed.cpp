/*
 * Compares an anaglyph's red with the red it should carry and uses the difference to correct its
 * green. RedsDiffer tells whether there is any difference, and MendGreen turns each pixel's
 * difference into a move of its green. For an anaglyph whose red is a mix, CarryMixedRed first
 * fits that mix and writes a picture that can stand as the left one in a CarriedRed; its result
 * tells whether mending by that picture is worthwhile.
 */
#include "CarriedRed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "OrderedBandRunner.h"
#include "PairCheck.h"
#include "RedFit.h"

namespace stereomend {

bool RedsDiffer(const CarriedRed& carried) {
    for (int y = 0; y < carried.anaglyph.height; ++y) {
        const PixelWord* anaglyph = carried.anaglyph.Row(y);
        const PixelWord* left = carried.left.Row(y);
        bool differ = false;
        // XOR leaves bits set where the words differ, and the mask drops those outside the red.
        // The row is gathered without a branch; the early exit waits for its end.
        for (int x = 0; x < carried.anaglyph.width; ++x)
            differ |= ((anaglyph[x] ^ left[x]) & kRedMask) != 0;
        if (differ)
            return true;
    }
    return false;
}

void MendGreen(const CarriedRed& carried, const RasterView& mended, int threadCount) {
    // The green's move back for every difference of the reds, -255 to 255.
    static const std::array<int, 511> kMove = [] {
        std::array<int, 511> move{};
        // Index 0 holds difference -255 and index 510 holds 255. A red 10 levels too high gives
        // 5.09, so the green goes up by 5.
        for (int difference = -255; difference <= 255; ++difference)
            move[difference + 255] = static_cast<int>(std::lround(-kGreenPerRedOfTheFile * difference));
        return move;
    }();
    const int width = carried.anaglyph.width;
    ForBandsOfRows(0, carried.anaglyph.height - 1, width, threadCount, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y <= lastRow; ++y) {
            const PixelWord* anaglyph = carried.anaglyph.Row(y);
            const PixelWord* left = carried.left.Row(y);
            PixelWord* out = mended.Row(y);
            for (int x = 0; x < width; ++x) {
                const int difference = static_cast<int>(Red(anaglyph[x])) - static_cast<int>(Red(left[x]));
                const int green = std::clamp(static_cast<int>(Green(anaglyph[x])) + kMove[difference + 255], 0, 255);
                out[x] = (anaglyph[x] & ~kGreenMask) | static_cast<PixelWord>(green) << 8;
            }
        }
    });
}

namespace {

// The mix of the left picture's channels closest to the anaglyph's red over
// the means of 4 x 4 blocks (RedFit); nothing where the blocks do not
// determine it.
std::optional<std::array<double, 4>> FittedMix(const RasterView& anaglyph, const RasterView& left) {
    constexpr int kBlock = 4;
    constexpr double kBlockPixels = kBlock * kBlock;
    RedFit fit;
    // Only whole blocks count: up to 3 columns and rows at the right and bottom edges are left
    // out, and a picture under 4 pixels either way adds nothing to the fit.
    for (int by = 0; by + kBlock <= left.height; by += kBlock) {
        for (int bx = 0; bx + kBlock <= left.width; bx += kBlock) {
            std::array<int, 4> sums{};
            for (int y = by; y < by + kBlock; ++y) {
                const PixelWord* leftRow = left.Row(y);
                const PixelWord* anaglyphRow = anaglyph.Row(y);
                for (int x = bx; x < bx + kBlock; ++x) {
                    sums[0] += Red(leftRow[x]);
                    sums[1] += Green(leftRow[x]);
                    sums[2] += Blue(leftRow[x]);
                    sums[3] += Red(anaglyphRow[x]);
                }
            }
            // The fixed 1.0 is the input whose weight becomes the mix's constant, the fourth value
            // CarryMixedRed unpacks.
            fit.Add({sums[0] / kBlockPixels, sums[1] / kBlockPixels, sums[2] / kBlockPixels, 1.0},
                    sums[3] / kBlockPixels);
        }
    }
    return fit.Mix();
}

}  // namespace

bool CarryMixedRed(const RasterView& anaglyph, const RasterView& left, const RasterView& carrying, int threadCount) {
    const std::optional<std::array<double, 4>> mix = FittedMix(anaglyph, left);
    // This return comes before any write, so `carrying` is left as it was.
    if (!mix)
        return false;
    const auto [fromRed, fromGreen, fromBlue, constant] = *mix;
    ForBandsOfRows(0, left.height - 1, left.width, threadCount, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y <= lastRow; ++y) {
            const PixelWord* leftRow = left.Row(y);
            const PixelWord* anaglyphRow = anaglyph.Row(y);
            PixelWord* out = carrying.Row(y);
            for (int x = 0; x < left.width; ++x) {
                const double mixed = std::clamp(fromRed * Red(leftRow[x]) + fromGreen * Green(leftRow[x]) +
                                                    fromBlue * Blue(leftRow[x]) + constant,
                                                0.0, 255.0);
                const int red = Red(anaglyphRow[x]);
                // With red 120, a mix of 119.4 gives 120, where rounding alone would give 119 and
                // RedsDiffer would report it; a mix of 117.2 gives 117.
                const int carried = std::abs(mixed - red) < 1.0 ? red : static_cast<int>(std::lround(mixed));
                out[x] = (leftRow[x] & ~kRedMask) | static_cast<PixelWord>(carried) << 16;
            }
        }
    });
    // Measured on the picture just written, so `carrying` is filled even when the answer is false.
    const double departure = RedPsnrOverSearchedArea(carrying, anaglyph);
    return departure >= kMinRedPsnr && departure < kMostLossyRedPsnr;
}

}  // namespace stereomend
