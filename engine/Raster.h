#pragma once

#include <cstddef>
#include <cstdint>

namespace stereomend {

// One pixel: blue in bits 0-7, green in 8-15, red in 16-23, bits 24-31 spare.
using PixelWord = std::uint32_t;

inline constexpr PixelWord kBlueMask = 0x0000FF;
inline constexpr PixelWord kGreenMask = 0x00FF00;
inline constexpr PixelWord kRedMask = 0xFF0000;

inline constexpr int Blue(PixelWord p) { return static_cast<int>(p & kBlueMask); }
inline constexpr int Green(PixelWord p) { return static_cast<int>((p & kGreenMask) >> 8); }
inline constexpr int Red(PixelWord p) { return static_cast<int>((p & kRedMask) >> 16); }

// A picture of width x height pixel words that someone else owns. Rows may be
// stored bottom-up, so the distance from one row to the next may be negative;
// (x, y) always counts x from the left and y from the top.
struct RasterView {
    PixelWord* row0 = nullptr;
    std::ptrdiff_t rowStride = 0;  // in pixel words, from row y to row y + 1
    int width = 0;
    int height = 0;

    PixelWord* Row(int y) const { return row0 + static_cast<std::ptrdiff_t>(y) * rowStride; }
    PixelWord& At(int x, int y) const { return Row(y)[x]; }
};

}  // namespace stereomend
