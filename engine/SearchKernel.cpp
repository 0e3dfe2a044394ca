// The vector kernel of the fast search, compiled once per instruction set
// (SSSE3 up to AVX-512, and plain scalar code for the oldest x86-64) and
// chosen at run time.
//
// For one candidate offset (k, l) the match cost of every pixel is a weighted
// box filter over the per-pixel squared differences d(x, y) of green and blue
// between the anaglyph and the upsampled picture. Both weight tables are all
// ones plus a bump around the centre:
//   13x13 table = 13x13 ones + (5 wide, 3 high) + (1 wide, 5 high) + (3 wide, 1 high)
//   7x7 table   = 7x7 ones + [1 2 1]^T [1 2 1] - centre
// so each row of d is summed horizontally once (sums of 3, 5 and 7, kept for
// all rows of the tile), then costs are made down each column of vectors with
// the 13x13 and 7x7 box sums running in registers, plus a handful of adds for
// the bump. Costs are exact integer sums, so any summation order gives the
// reference's costs. Vectors run along x; candidates are taken in the
// reference's order, so keeping only strictly smaller costs keeps its tie rule.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "SearchKernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "MatchWindow.h"
#include "SearchKernel.h"

#ifndef STEREOMEND_SEARCH_KERNEL_SHARED
#define STEREOMEND_SEARCH_KERNEL_SHARED
namespace stereomend::kernel {

constexpr int kWindowReach = 6;  // radius of the large window
constexpr int kOffsetReach = kMaxRightOffset / 2 + 1;  // half-offset columns on the right
constexpr int kPlaneShift = kMaxLeftOffset / 2;        // half-offset columns on the left
// Candidates are numbered k-major; l gets 7 bits, enough for 91 offsets.
constexpr int kCandidateLBits = 7;

constexpr int RoundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// The kernel sums costs by the decompositions of the weight tables described
// above; the build fails if a table and its decomposition ever part ways.
constexpr int Within(int value, int reach) { return value >= -reach && value <= reach ? 1 : 0; }

constexpr int SmallWindowWeightByParts(int dx, int dy) {
    const int bumpX = Within(dx, 1) * (dx == 0 ? 2 : 1);
    const int bumpY = Within(dy, 1) * (dy == 0 ? 2 : 1);
    return 1 + bumpX * bumpY - (dx == 0 && dy == 0 ? 1 : 0);
}

constexpr int LargeWindowWeightByParts(int dx, int dy) {
    return 1 + Within(dx, 2) * Within(dy, 1) + Within(dx, 0) * Within(dy, 2) + Within(dx, 1) * Within(dy, 0);
}

constexpr bool DecompositionsMatchTheTables() {
    for (int dy = -kSmallWindow.radius; dy <= kSmallWindow.radius; ++dy)
        for (int dx = -kSmallWindow.radius; dx <= kSmallWindow.radius; ++dx)
            if (SmallWindowWeightByParts(dx, dy) != kSmallWindowWeights[dy + 3][dx + 3])
                return false;
    for (int dy = -kLargeWindow.radius; dy <= kLargeWindow.radius; ++dy)
        for (int dx = -kLargeWindow.radius; dx <= kLargeWindow.radius; ++dx)
            if (LargeWindowWeightByParts(dx, dy) != kLargeWindowWeights[dy + 6][dx + 6])
                return false;
    return true;
}
static_assert(DecompositionsMatchTheTables());

// Row buffers are padded by kMargin words on both sides, so that loads a few
// columns left or right stay inside; widths are rounded up to kLaneRound
// words so that whole vectors of any instruction set fit. The layout is fixed
// at compile time, so that the many rows read per step are reached from one
// pointer by constant displacements.
constexpr int kMargin = 16;
constexpr int kLaneRound = 16;
constexpr int kPixelColumns = RoundUp(kSearchTileColumns + 2 * kWindowReach, kLaneRound);
constexpr int kPixelStride = kPixelColumns + 2 * kMargin;
constexpr int kPixelRows = kSearchTileRows + 2 * kWindowReach;
constexpr int kRowPlane = kPixelRows * kPixelStride;
enum RowPlane { kDifference = 0, kSum3 = 1, kSum5 = 2, kSum7 = 3, kRowPlaneCount = 4 };
constexpr int kUpsampledStride = kPixelColumns + kLaneRound + RoundUp(kPlaneShift + kOffsetReach, kLaneRound);
constexpr int kUpsampledRows = 2 * kPixelRows + 2 * kMaxVerticalOffset;
constexpr int kCostStride = RoundUp(kSearchTileColumns, kLaneRound);

inline std::int32_t GreenBlue(PixelWord word) {
    return static_cast<std::int32_t>((word & kBlueMask) | ((word & kGreenMask) << 8));
}

inline int CandidateId(int k, int l) {
    return (k + kMaxVerticalOffset) << kCandidateLBits | (l + kMaxLeftOffset);
}

}  // namespace stereomend::kernel
#endif

HWY_BEFORE_NAMESPACE();
namespace stereomend {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using namespace stereomend::kernel;

using D32 = hn::ScalableTag<std::int32_t>;
using V32 = hn::Vec<D32>;

// Squared green and blue differences of one row against one row of a plane of
// the upsampled picture.
HWY_INLINE void SquaredDifferences(const std::int32_t* HWY_RESTRICT anaglyphRow,
                                   const std::int32_t* HWY_RESTRICT upsampledRow, std::int32_t* HWY_RESTRICT out,
                                   int count) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
#if HWY_TARGET == HWY_SCALAR
    // One lane cannot be split into 16-bit halves: take the channels apart.
    const V32 lowHalf = hn::Set(d, 0xFFFF);
    for (int c = 0; c < count; c += lanes) {
        const V32 a = hn::Load(d, anaglyphRow + c);
        const V32 u = hn::LoadU(d, upsampledRow + c);
        const V32 green = hn::Sub(hn::ShiftRight<16>(a), hn::ShiftRight<16>(u));
        const V32 blue = hn::Sub(hn::And(a, lowHalf), hn::And(u, lowHalf));
        hn::Store(hn::Add(hn::Mul(green, green), hn::Mul(blue, blue)), d, out + c);
    }
#else
    // Green and blue differences fit 16-bit lanes; one multiply-add of the
    // pairs gives the sum of their squares.
    const hn::Repartition<std::int16_t, D32> d16;
    for (int c = 0; c < count; c += lanes) {
        const auto difference =
            hn::Sub(hn::BitCast(d16, hn::Load(d, anaglyphRow + c)), hn::BitCast(d16, hn::LoadU(d, upsampledRow + c)));
        V32 odd = hn::Zero(d);
        const V32 even = hn::ReorderWidenMulAccumulate(d, difference, difference, hn::Zero(d), odd);
        hn::Store(hn::RearrangeToOddPlusEven(even, odd), d, out + c);
    }
#endif
}

// Horizontal sums of one row of squared differences. Rows that only the big
// boxes reach need only the sums of 7.
template <bool kWithBumpSums>
HWY_INLINE void HorizontalSums(const std::int32_t* HWY_RESTRICT difference, std::int32_t* HWY_RESTRICT sum3,
                               std::int32_t* HWY_RESTRICT sum5, std::int32_t* HWY_RESTRICT sum7, int count) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    for (int c = 0; c < count; c += lanes) {
        const V32 three = hn::Add(hn::Load(d, difference + c),
                                  hn::Add(hn::LoadU(d, difference + c - 1), hn::LoadU(d, difference + c + 1)));
        const V32 five = hn::Add(three, hn::Add(hn::LoadU(d, difference + c - 2), hn::LoadU(d, difference + c + 2)));
        const V32 seven = hn::Add(five, hn::Add(hn::LoadU(d, difference + c - 3), hn::LoadU(d, difference + c + 3)));
        if constexpr (kWithBumpSums) {
            hn::Store(three, d, sum3 + c);
            hn::Store(five, d, sum5 + c);
        }
        hn::Store(seven, d, sum7 + c);
    }
}

// How the pixels of one vector of a result row choose their window. Most
// vectors lie wholly in a flat or wholly in a textured area and need only one
// of the two bumps.
enum WindowKind : std::int32_t { kMixedWindows = 0, kAllSmallWindows = 1, kAllLargeWindows = 2 };

// Row `row` of plane `plane`, relative to the current column of row 0.
template <int plane, int row>
HWY_INLINE V32 RowSum(const std::int32_t* HWY_RESTRICT column, int shift = 0) {
    return hn::LoadU(D32(), column + plane * kRowPlane + row * kPixelStride + shift);
}

// The 13 wide horizontal sum of row `row`.
template <int row>
HWY_INLINE V32 Sum13(const std::int32_t* HWY_RESTRICT column) {
    return hn::Sub(hn::Add(RowSum<kSum7, row>(column, -3), RowSum<kSum7, row>(column, 3)),
                   RowSum<kDifference, row>(column));
}

// Costs of one candidate for the pixels of one vector's columns, walking
// down the tile with the box sums in registers, and the lowest kept. A column
// group whose pixels all take the same window keeps only that window's box.
// What the tables add to their all-ones boxes, for the pixel whose window
// starts at row 0 of `column` (its centre row is 6):
//   small: 3 wide, 3 high  +  1 wide, 3 high  +  3 wide, 1 high
//   large: 5 wide, 3 high  +  1 wide, 5 high  +  3 wide, 1 high
// that is, sums of 3 (small) or 5 (large) over rows 5 to 7, differences in
// rows 5 to 7 (and 4 and 8 for the large one), and the sum of 3 of row 6.
// Within one vertical offset k a cost and its l index are packed into one
// key, cost above and l below, so that the unsigned minimum keeps the lowest
// cost and among equal costs the smallest l: the first one met, as in the
// reference. Costs stay below 2^25, so the key fits 32 bits.
template <bool kSomeOutOfRange, WindowKind kGroupWindows>
HWY_INLINE void KeepLowestCostsDownColumns(const std::int32_t* HWY_RESTRICT column,
                                           const std::int32_t* HWY_RESTRICT smallWindow,
                                           const std::int32_t* HWY_RESTRICT windowKind,
                                           const std::int32_t* HWY_RESTRICT outOfRange,
                                           std::int32_t* HWY_RESTRICT bestKey, std::uint32_t offsetIndex, int o,
                                           int rowCount) {
    const D32 d;
    const hn::RebindToUnsigned<D32> du;
    const int lanes = static_cast<int>(hn::Lanes(d));
    constexpr bool kSmallBox = kGroupWindows != kAllLargeWindows;
    constexpr bool kLargeBox = kGroupWindows != kAllSmallWindows;
    const auto offsetVector = hn::Set(du, offsetIndex);
    V32 box13 = hn::Zero(d);
    V32 box7 = hn::Zero(d);
    if constexpr (kLargeBox) {
        const V32 rows0to3 = hn::Add(hn::Add(Sum13<0>(column), Sum13<1>(column)),
                                     hn::Add(Sum13<2>(column), Sum13<3>(column)));
        const V32 rows4to7 = hn::Add(hn::Add(Sum13<4>(column), Sum13<5>(column)),
                                     hn::Add(Sum13<6>(column), Sum13<7>(column)));
        const V32 rows8to11 = hn::Add(hn::Add(Sum13<8>(column), Sum13<9>(column)),
                                      hn::Add(Sum13<10>(column), Sum13<11>(column)));
        box13 = hn::Add(hn::Add(rows0to3, rows4to7), rows8to11);
    }
    if constexpr (kSmallBox) {
        box7 = hn::Add(hn::Add(hn::Add(RowSum<kSum7, 3>(column), RowSum<kSum7, 4>(column)),
                               hn::Add(RowSum<kSum7, 5>(column), RowSum<kSum7, 6>(column))),
                       hn::Add(RowSum<kSum7, 7>(column), RowSum<kSum7, 8>(column)));
    }
    // Rows of differences and of sums of 3 and 5 that the next steps read
    // again are carried down in registers, each row loaded once.
    V32 difference4 = RowSum<kDifference, 4>(column);
    V32 difference5 = RowSum<kDifference, 5>(column);
    V32 difference6 = RowSum<kDifference, 6>(column);
    V32 difference7 = RowSum<kDifference, 7>(column);
    V32 difference8 = RowSum<kDifference, 8>(column);
    V32 difference9 = RowSum<kDifference, 9>(column);
    V32 difference10 = RowSum<kDifference, 10>(column);
    V32 difference11 = RowSum<kDifference, 11>(column);
    V32 sum3Row5 = RowSum<kSum3, 5>(column);
    V32 sum3Row6 = RowSum<kSum3, 6>(column);
    V32 sum5Row5 = hn::Zero(d);
    V32 sum5Row6 = hn::Zero(d);
    if constexpr (kLargeBox) {
        sum5Row5 = RowSum<kSum5, 5>(column);
        sum5Row6 = RowSum<kSum5, 6>(column);
    }
    for (int y = 0; y < rowCount; ++y, column += kPixelStride) {
        const V32 difference12 = RowSum<kDifference, 12>(column);
        const V32 sum3Row7 = RowSum<kSum3, 7>(column);
        // Rows 12 and 9 enter; rows -1 and 2 leave, except in the first step.
        if constexpr (kLargeBox) {
            const V32 entering = hn::Sub(hn::Add(RowSum<kSum7, 12>(column, -3), RowSum<kSum7, 12>(column, 3)),
                                         difference12);
            box13 = hn::Add(box13, y == 0 ? entering : hn::Sub(entering, Sum13<-1>(column)));
        }
        if constexpr (kSmallBox)
            box7 = hn::Add(box7, y == 0 ? RowSum<kSum7, 9>(column)
                                        : hn::Sub(RowSum<kSum7, 9>(column), RowSum<kSum7, 2>(column)));
        const std::ptrdiff_t costIndex = static_cast<std::ptrdiff_t>(y) * kCostStride + o;
        // What both tables add to their boxes: the centre column of the middle
        // three rows and the middle row's 3 wide part.
        const V32 common = hn::Add(hn::Add(difference5, difference6), hn::Add(difference7, sum3Row6));
        const auto smallCost = [&] {
            return hn::Add(hn::Add(box7, common), hn::Add(sum3Row5, hn::Add(sum3Row6, sum3Row7)));
        };
        V32 sum5Row7 = hn::Zero(d);
        if constexpr (kLargeBox)
            sum5Row7 = RowSum<kSum5, 7>(column);
        const auto largeCost = [&] {
            return hn::Add(hn::Add(hn::Add(box13, common), hn::Add(sum5Row5, hn::Add(sum5Row6, sum5Row7))),
                           hn::Add(difference4, difference8));
        };
        V32 cost;
        if constexpr (kGroupWindows == kAllSmallWindows) {
            cost = smallCost();
        } else if constexpr (kGroupWindows == kAllLargeWindows) {
            cost = largeCost();
        } else {
            switch (windowKind[static_cast<std::ptrdiff_t>(y) * kCostStride + o / lanes]) {
            case kAllSmallWindows:
                cost = smallCost();
                break;
            case kAllLargeWindows:
                cost = largeCost();
                break;
            default:
                cost = hn::IfThenElse(hn::MaskFromVec(hn::Load(d, smallWindow + costIndex)), smallCost(), largeCost());
                break;
            }
        }
        auto key = hn::Or(hn::ShiftLeft<kCandidateLBits>(hn::BitCast(du, cost)), offsetVector);
        if constexpr (kSomeOutOfRange)
            key = hn::Or(key, hn::BitCast(du, hn::Load(d, outOfRange + o)));
        hn::Store(hn::BitCast(d, hn::Min(key, hn::BitCast(du, hn::Load(d, bestKey + costIndex)))), d,
                  bestKey + costIndex);

        difference4 = difference5;
        difference5 = difference6;
        difference6 = difference7;
        difference7 = difference8;
        difference8 = difference9;
        difference9 = difference10;
        difference10 = difference11;
        difference11 = difference12;
        sum3Row5 = sum3Row6;
        sum3Row6 = sum3Row7;
        sum5Row5 = sum5Row6;
        sum5Row6 = sum5Row7;
    }
}

template <bool kSomeOutOfRange>
HWY_INLINE void KeepLowestCosts(const std::int32_t* HWY_RESTRICT rowSums, const std::int32_t* HWY_RESTRICT smallWindow,
                                const std::int32_t* HWY_RESTRICT windowKind,
                                const std::int32_t* HWY_RESTRICT groupKind,
                                const std::int32_t* HWY_RESTRICT outOfRange, std::int32_t* HWY_RESTRICT bestKey,
                                std::uint32_t offsetIndex, int rowCount, int costCount) {
    const int lanes = static_cast<int>(hn::Lanes(D32()));
    for (int o = 0; o < costCount; o += lanes) {
        // Column c of the row sums is tile column c - kWindowReach.
        const std::int32_t* column = rowSums + kMargin + o + kWindowReach;
        switch (groupKind[o / kLaneRound]) {
        case kAllSmallWindows:
            KeepLowestCostsDownColumns<kSomeOutOfRange, kAllSmallWindows>(column, smallWindow, windowKind, outOfRange,
                                                                          bestKey, offsetIndex, o, rowCount);
            break;
        case kAllLargeWindows:
            KeepLowestCostsDownColumns<kSomeOutOfRange, kAllLargeWindows>(column, smallWindow, windowKind, outOfRange,
                                                                          bestKey, offsetIndex, o, rowCount);
            break;
        default:
            KeepLowestCostsDownColumns<kSomeOutOfRange, kMixedWindows>(column, smallWindow, windowKind, outOfRange,
                                                                       bestKey, offsetIndex, o, rowCount);
            break;
        }
    }
}

// Merges the best of one vertical offset into the best over all. Offsets
// come in ascending k, so only a strictly lower cost replaces the best.
HWY_INLINE void KeepBestOfOffset(const std::int32_t* HWY_RESTRICT bestKey, std::int32_t* HWY_RESTRICT bestCost,
                                 std::int32_t* HWY_RESTRICT bestCandidate, std::int32_t verticalBits, int count) {
    const D32 d;
    const hn::RebindToUnsigned<D32> du;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const auto offsetMask = hn::Set(du, (1u << kCandidateLBits) - 1);
    const V32 vertical = hn::Set(d, verticalBits);
    for (int o = 0; o < count; o += lanes) {
        const auto key = hn::BitCast(du, hn::Load(d, bestKey + o));
        const V32 cost = hn::BitCast(d, hn::ShiftRight<kCandidateLBits>(key));
        const V32 best = hn::Load(d, bestCost + o);
        const auto better = hn::Lt(cost, best);
        hn::Store(hn::Min(cost, best), d, bestCost + o);
        hn::Store(hn::IfThenElse(better, hn::Or(vertical, hn::BitCast(d, hn::And(key, offsetMask))),
                                 hn::Load(d, bestCandidate + o)),
                  d, bestCandidate + o);
    }
}

// The kind of the windows of `columns` pixels in each of `rows` rows.
WindowKind KindOfWindows(const std::int32_t* smallWindow, int columns, int rows) {
    bool anySmall = false;
    bool anyLarge = false;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const bool small = smallWindow[row * kCostStride + column] != 0;
            anySmall = anySmall || small;
            anyLarge = anyLarge || !small;
        }
    }
    return !anyLarge ? kAllSmallWindows : !anySmall ? kAllLargeWindows : kMixedWindows;
}

}  // namespace

void SearchTileImpl(const SearchTile& tile, SearchScratch& scratch) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int width = tile.anaglyph.width;
    const int firstRow = tile.firstRow;
    const int rowCount = tile.rowCount;
    const int firstColumn = tile.firstColumn;
    const int lastColumn = tile.firstColumn + tile.columnCount - 1;
    // Column 0 of the pixel rows is this picture column.
    const int pixelBase = firstColumn - kWindowReach;
    const int pixelCount = RoundUp(tile.columnCount + 2 * kWindowReach, kLaneRound);
    const int costCount = RoundUp(tile.columnCount, kLaneRound);
    const int pixelRowCount = rowCount + 2 * kWindowReach;

    // Green and blue of the anaglyph rows the windows reach; zero outside the
    // picture, where only columns beyond the tile land.
    for (int row = 0; row < pixelRowCount; ++row) {
        const PixelWord* source = tile.anaglyph.Row(firstRow - kWindowReach + row);
        std::int32_t* target = scratch.anaglyphGreenBlue.get() + row * kPixelStride + kMargin;
        for (int c = 0; c < pixelCount; ++c) {
            const int x = pixelBase + c;
            target[c] = x >= 0 && x < width ? GreenBlue(source[x]) : 0;
        }
    }
    // The upsampled picture split into even and odd columns, so that the
    // columns 2x + l of consecutive x are consecutive words. Plane column j
    // holds upsampled columns 2 (pixelBase - kPlaneShift + j) and that + 1.
    const int upsampledRowCount = 2 * pixelRowCount + 2 * kMaxVerticalOffset;
    const int firstUpsampledRow = 2 * (firstRow - kWindowReach) - kMaxVerticalOffset;
    for (int row = 0; row < upsampledRowCount; ++row) {
        const PixelWord* source = tile.upsampled.Row(firstUpsampledRow + row);
        std::int32_t* even = scratch.upsampledEven.get() + row * kUpsampledStride;
        std::int32_t* odd = scratch.upsampledOdd.get() + row * kUpsampledStride;
        for (int j = 0; j < kUpsampledStride; ++j) {
            const int column = 2 * (pixelBase - kPlaneShift + j);
            even[j] = column >= 0 && column < tile.upsampled.width ? GreenBlue(source[column]) : 0;
            odd[j] = column + 1 >= 0 && column + 1 < tile.upsampled.width ? GreenBlue(source[column + 1]) : 0;
        }
    }
    for (int row = 0; row < rowCount; ++row) {
        const int offset = row * kCostStride;
        for (int o = 0; o < costCount; ++o) {
            // Columns past the tile take the window of its last pixel, so that
            // they do not make a vector mixed.
            const int x = std::min(firstColumn + o, lastColumn);
            const bool small =
                WindowForTexture(tile.texture->TextureAt(x, firstRow + row)).radius == kSmallWindow.radius;
            scratch.smallWindow[offset + o] = small ? -1 : 0;
            scratch.bestCost[offset + o] = std::numeric_limits<std::int32_t>::max();
            scratch.bestCandidate[offset + o] = 0;
        }
        for (int o = 0; o < costCount; o += lanes)
            scratch.windowKind[offset + o / lanes] = KindOfWindows(scratch.smallWindow.get() + offset + o, lanes, 1);
    }
    for (int group = 0; group < costCount; group += kLaneRound)
        scratch.groupKind[group / kLaneRound] = KindOfWindows(scratch.smallWindow.get() + group, kLaneRound, rowCount);

    // Offsets that some pixel of the tile may take; each pixel's own range is
    // enforced through the out-of-range mask.
    const int firstOffset = -std::min(kMaxLeftOffset, lastColumn);
    const int lastOffset = std::min(kMaxRightOffset, width - firstColumn);
    const int bandCosts = rowCount * kCostStride;
    std::int32_t* rowSums = scratch.rowSums.get();
    for (int k = -kMaxVerticalOffset; k <= kMaxVerticalOffset; ++k) {
        std::fill_n(scratch.bestKey.get(), bandCosts, -1);
        for (int l = firstOffset; l <= lastOffset; ++l) {
            const int firstValid = std::max(firstColumn, -l);
            const int lastValid = std::min(lastColumn, width - l);
            const bool someOutOfRange = firstValid > firstColumn || lastValid < lastColumn;
            if (someOutOfRange) {
                for (int o = 0; o < costCount; ++o) {
                    const int x = firstColumn + o;
                    scratch.outOfRange[o] = x >= firstValid && x <= lastValid ? 0 : -1;
                }
            }
            const int parity = l & 1;
            const int halfOffset = (l - parity) / 2;
            const std::int32_t* plane = parity ? scratch.upsampledOdd.get() : scratch.upsampledEven.get();

            for (int row = 0; row < pixelRowCount; ++row) {
                std::int32_t* sums = rowSums + row * kPixelStride + kMargin;
                SquaredDifferences(scratch.anaglyphGreenBlue.get() + row * kPixelStride + kMargin,
                                   plane + (2 * row + k + kMaxVerticalOffset) * kUpsampledStride + halfOffset +
                                       kPlaneShift,
                                   sums + kDifference * kRowPlane, pixelCount);
                // The bumps reach 1 row from the centre rows 6 .. rowCount + 5.
                if (row > kWindowReach - 2 && row < rowCount + kWindowReach + 1)
                    HorizontalSums<true>(sums + kDifference * kRowPlane, sums + kSum3 * kRowPlane,
                                         sums + kSum5 * kRowPlane, sums + kSum7 * kRowPlane, pixelCount);
                else
                    HorizontalSums<false>(sums + kDifference * kRowPlane, sums + kSum3 * kRowPlane,
                                          sums + kSum5 * kRowPlane, sums + kSum7 * kRowPlane, pixelCount);
            }
            const auto offsetIndex = static_cast<std::uint32_t>(l + kMaxLeftOffset);
            if (someOutOfRange)
                KeepLowestCosts<true>(rowSums, scratch.smallWindow.get(), scratch.windowKind.get(),
                                      scratch.groupKind.get(), scratch.outOfRange.get(), scratch.bestKey.get(),
                                      offsetIndex, rowCount, costCount);
            else
                KeepLowestCosts<false>(rowSums, scratch.smallWindow.get(), scratch.windowKind.get(),
                                       scratch.groupKind.get(), scratch.outOfRange.get(), scratch.bestKey.get(),
                                       offsetIndex, rowCount, costCount);
        }
        KeepBestOfOffset(scratch.bestKey.get(), scratch.bestCost.get(), scratch.bestCandidate.get(),
                         CandidateId(k, -kMaxLeftOffset), bandCosts);
    }

    for (int row = 0; row < rowCount; ++row) {
        const int y = firstRow + row;
        const PixelWord* anaglyphRow = tile.anaglyph.Row(y);
        PixelWord* out = tile.output + static_cast<std::ptrdiff_t>(row) * tile.outputStride;
        const std::int32_t* candidates = scratch.bestCandidate.get() + row * kCostStride;
        for (int x = firstColumn; x <= lastColumn; ++x) {
            const int candidate = candidates[x - firstColumn];
            const int k = (candidate >> kCandidateLBits) - kMaxVerticalOffset;
            const int l = (candidate & ((1 << kCandidateLBits) - 1)) - kMaxLeftOffset;
            out[x] = (anaglyphRow[x] & (kGreenMask | kBlueMask)) | (tile.upsampled.At(2 * x + l, 2 * y + k) & kRedMask);
        }
    }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace stereomend
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace stereomend {

SearchScratch::SearchScratch() {
    using namespace kernel;
    const auto allocate = [](std::size_t count) {
        Buffer buffer = hwy::AllocateAligned<std::int32_t>(count);
        if (!buffer)
            throw std::bad_alloc();
        // Margins are read by shifted loads and must hold defined values.
        std::fill_n(buffer.get(), count, 0);
        return buffer;
    };
    rowSums = allocate(std::size_t{kRowPlaneCount} * kRowPlane);
    anaglyphGreenBlue = allocate(kRowPlane);
    upsampledEven = allocate(std::size_t{kUpsampledRows} * kUpsampledStride);
    upsampledOdd = allocate(std::size_t{kUpsampledRows} * kUpsampledStride);
    const std::size_t costs = std::size_t{kSearchTileRows} * kCostStride;
    bestCost = allocate(costs);
    bestCandidate = allocate(costs);
    bestKey = allocate(costs);
    smallWindow = allocate(costs);
    windowKind = allocate(costs);
    groupKind = allocate(kCostStride / kLaneRound);
    outOfRange = allocate(kCostStride);
}

HWY_EXPORT(SearchTileImpl);

void SearchTileFast(const SearchTile& tile, SearchScratch& scratch) {
    HWY_DYNAMIC_DISPATCH(SearchTileImpl)(tile, scratch);
}

}  // namespace stereomend
#endif
