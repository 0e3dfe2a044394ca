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
// green², green·blue, blue², green·red, blue·red and red². They are laid out
// in blocks of kFillSumBlock columns, each block holding `sumsPerColumn`
// runs of kFillSumBlock values (sum k of column c at ColumnSum(c, k)), so
// that a row is added a vector of columns at a time, while the sums of one
// column stay close together.
inline constexpr int kFillSums = 10;
inline constexpr int kFillSumBlock = 16;

inline std::size_t FillSumIndex(int column, int sum, int sumsPerColumn) {
    return static_cast<std::size_t>(column / kFillSumBlock) * sumsPerColumn * kFillSumBlock +
           static_cast<std::size_t>(sum) * kFillSumBlock + column % kFillSumBlock;
}

// How many values the sums of `width` columns take.
inline std::size_t FillSumCount(int width, int sumsPerColumn) {
    return static_cast<std::size_t>((width + kFillSumBlock - 1) / kFillSumBlock) * sumsPerColumn * kFillSumBlock;
}

// Adds (sign 1) or takes away (sign -1) a row of `width` pixels, of fill
// weights FillWeight(weights[x]), to the first kFillSums sums of each
// column. Given the rows of a colour anaglyph and of the left picture, and
// room for it (sumsPerColumn above kFillSums), it also adds, unweighted, the
// squared difference between their reds to the sum after those. Compiled
// once per instruction set and chosen at run time; the sums are exact
// integers, so every one gives the same.
void AddFillRow(const std::uint8_t* weights, const PixelWord* row, int width, int sign, int sumsPerColumn,
                std::int64_t* sums, const PixelWord* anaglyphRow = nullptr, const PixelWord* leftRow = nullptr);

}  // namespace stereomend
