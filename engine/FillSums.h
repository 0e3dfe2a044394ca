#pragma once

#include <cstddef>
#include <cstdint>

#include "Raster.h"

namespace stereomend {

// How much a pixel of match weight `weight` counts in the refine step's
// fill, in 255ths: its weight squared, so that the fill's line rests on the
// surest pixels and the doubtful ones, whose red is often another surface's,
// barely move it.
constexpr int FillWeight(int weight) { return weight * weight / 255; }

// The fill keeps, per column of the picture, kFillSums running sums over the
// rows of its window: the fill weight, and the weighted green, blue, red,
// green², green·blue, blue², green·red, blue·red and red²; and in some runs
// one more. Each sum's values for all columns lie in one run, so that a row
// is added a vector of columns at a time and a window slides along a row
// reading consecutive values. Each run has `margin` columns on either side
// that no row adds to, which stay 0, so that a window near a side of the
// picture may reach past it.
inline constexpr int kFillSums = 10;

struct FillSumLayout {
    int width = 0;
    int sums = kFillSums;
    int margin = 0;

    std::size_t Stride() const { return static_cast<std::size_t>(width) + 2 * static_cast<std::size_t>(margin); }
    // Sum `sum` of `column`, which may lie up to `margin` columns outside.
    std::size_t Index(int column, int sum) const {
        return static_cast<std::size_t>(sum) * Stride() + static_cast<std::size_t>(margin + column);
    }
    // How many values the sums take, margins included.
    std::size_t Count() const { return static_cast<std::size_t>(sums) * Stride(); }
};

// A row of the picture the fill sums: each pixel's match weight and its
// word; and, where the noise is summed, the rows of a colour anaglyph and of
// the left picture.
struct FillRow {
    const std::uint8_t* weights = nullptr;
    const PixelWord* pixels = nullptr;
    const PixelWord* anaglyph = nullptr;
    const PixelWord* left = nullptr;
};

// Adds the row `added` to the first kFillSums sums of each column and takes
// the row `taken` away, either of which may be missing, in one pass: each
// pixel counts with fill weight FillWeight of its weight. Where both rows
// carry the anaglyph's and the left picture's rows and the layout has room
// for it (more than kFillSums sums), the unweighted squared difference
// between those two reds goes to the sum after those. Compiled once per
// instruction set and chosen at run time; the sums are exact integers, so
// every one gives the same.
void MoveFillRows(const FillRow* added, const FillRow* taken, const FillSumLayout& layout, std::int64_t* sums);

// Slides `runs` windows along a row, `count` columns: run r's window, whose
// sum stands at windows[r] just before the first column, gains
// entering[r][j] and loses leaving[r][j] at column j, and its sum there goes
// to slid[r * stride + j]; windows[r] ends with the sum at the last column.
// A vector of columns at a time, compiled once per instruction set and
// chosen at run time; the sums are exact integers, so every one gives the
// same.
void SlideFillWindows(const std::int64_t* const* entering, const std::int64_t* const* leaving, int runs, int count,
                      std::int64_t* windows, std::int64_t* slid, std::ptrdiff_t stride);

}  // namespace stereomend
