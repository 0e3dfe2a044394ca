#pragma once

#include <algorithm>
#include <cstdint>

#include "Raster.h"

namespace stereomend {

// One 8-bit channel of a view of a picture, in fixed point with 16 fraction
// bits: the weights of the picture's red, green and blue, of a second
// picture's own channel (its green for the green view, its blue for the blue
// one), and a constant that already holds the offset and half a unit for
// rounding.
struct ChannelWeights {
    std::int32_t red = 0;
    std::int32_t green = 0;
    std::int32_t blue = 0;
    std::int32_t own = 0;
    std::int32_t constant = 0;
    bool operator==(const ChannelWeights&) const = default;
};

// The view of one pixel: `picture`'s bits in `keep`, with green and blue
// replaced by the two channels' weighted sums, clamped to 0..255.
inline PixelWord ViewPixel(PixelWord picture, PixelWord own, const ChannelWeights& green, const ChannelWeights& blue,
                           PixelWord keep) {
    const auto channel = [&](const ChannelWeights& weights, int ownValue) {
        const std::int32_t sum = weights.red * Red(picture) + weights.green * Green(picture) +
                                 weights.blue * Blue(picture) + weights.own * ownValue + weights.constant;
        return static_cast<PixelWord>(std::clamp(sum >> 16, 0, 255));
    };
    return (picture & keep) | (channel(green, Green(own)) << 8) | channel(blue, Blue(own));
}

// ViewPixel for `count` pixels of a row, with vectors where the processor
// has them; `out` may be `picture`.
void ViewRow(const PixelWord* picture, const PixelWord* own, PixelWord* out, int count, const ChannelWeights& green,
             const ChannelWeights& blue, PixelWord keep);

}  // namespace stereomend
