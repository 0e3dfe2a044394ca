/*
 * Builds anaglyphs from a stereo pair and scores one raster against another in decibels. Two rows
 * of weights, one per eye, give each output channel, which is rounded and packed into a word. The
 * brightened kind starts from a finished, already rounded anaglyph and reworks just its red.
 */
#include "KindAnaglyphs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stereomend::testing {
namespace {

int Mixed(const std::array<double, 3>& fromLeft, const std::array<double, 3>& fromRight, PixelWord left,
          PixelWord right) {
    const double value = fromLeft[0] * Red(left) + fromLeft[1] * Green(left) + fromLeft[2] * Blue(left) +
                         fromRight[0] * Red(right) + fromRight[1] * Green(right) + fromRight[2] * Blue(right);
    // The clamp has to come before packing: Word does not mask, so a 256 would spill into the next
    // channel.
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0)));
}

PixelWord Word(int red, int green, int blue) {
    return static_cast<PixelWord>(red) << 16 | static_cast<PixelWord>(green) << 8 | static_cast<PixelWord>(blue);
}

}  // namespace

OwnedRaster MakeAnaglyph(const OwnedRaster& left, const OwnedRaster& right, const AnaglyphMatrices& matrices) {
    // The left picture sets the size, so the right one must be at least as wide and as high.
    OwnedRaster anaglyph(left.Width(), left.Height());
    for (int y = 0; y < left.Height(); ++y)
        for (int x = 0; x < left.Width(); ++x) {
            const PixelWord l = left.At(x, y);
            const PixelWord r = right.At(x, y);
            anaglyph.At(x, y) = Word(Mixed(matrices.left[0], matrices.right[0], l, r),
                                     Mixed(matrices.left[1], matrices.right[1], l, r),
                                     Mixed(matrices.left[2], matrices.right[2], l, r));
        }
    return anaglyph;
}

OwnedRaster MakeBrightenedOptimizedAnaglyph(const OwnedRaster& left, const OwnedRaster& right) {
    OwnedRaster anaglyph = MakeAnaglyph(left, right, MatricesOfKind(AnaglyphKind::Optimized));
    for (int y = 0; y < left.Height(); ++y)
        for (int x = 0; x < left.Width(); ++x) {
            const PixelWord word = anaglyph.At(x, y);
            // Maps 0 and 255 to themselves and lifts what lies between: 64 becomes 255 * (64 /
            // 255)^(2/3), about 101.46, stored as 101.
            const int red = static_cast<int>(std::lround(255.0 * std::pow(Red(word) / 255.0, 1.0 / 1.5)));
            anaglyph.At(x, y) = (word & ~kRedMask) | static_cast<PixelWord>(red) << 16;
        }
    return anaglyph;
}

double ChannelPsnr(const OwnedRaster& computed, const OwnedRaster& truth, int margin, PsnrChannels channels) {
    double squares = 0;
    double count = 0;
    const auto add = [&](int a, int b) {
        squares += static_cast<double>(a - b) * (a - b);
        ++count;
    };
    for (int y = margin; y < truth.Height() - margin; ++y) {
        for (int x = margin; x < truth.Width() - margin; ++x) {
            const PixelWord c = computed.At(x, y);
            const PixelWord t = truth.At(x, y);
            if (channels == PsnrChannels::Red) {
                add(Red(c), Red(t));
            } else {
                add(Green(c), Green(t));
                add(Blue(c), Blue(t));
            }
        }
    }
    // Infinity means either no difference or nothing measured, as when a margin of 5 uses up a 10
    // x 10 picture. An error of 1 in every value gives about 48.1 dB.
    if (count == 0 || squares == 0)
        return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / (squares / count));
}

}  // namespace stereomend::testing
