// The vector kernel of the fast search, compiled once per instruction set
// (SSSE3 up to AVX-512) and chosen at run time.
//
// For one candidate offset (k, l) the match cost of every pixel is a weighted
// box filter over the per-pixel squared differences d(x, y) of green and blue
// between the anaglyph and the upsampled picture. Both weight tables are all
// ones plus a bump around the centre:
//   13x13 table = 13x13 ones + (5 wide, 3 high) + (1 wide, 5 high) + (3 wide, 1 high)
//   7x7 table   = 7x7 ones + [1 2 1]^T [1 2 1] - centre
// so each row of d is summed horizontally once (sums of 3, 5, 7 and 13), the
// big boxes are kept as running sums down the rows, and the bump is a handful
// of adds. Costs are exact integer sums, so any summation order gives the
// reference's costs. Vectors run along x; the tile's rows are walked from top
// to bottom once per candidate, and candidates in the reference's order, so a
// strictly smaller cost keeps the reference's tie rule.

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

struct Rings {
    const SearchScratch& scratch;
    std::int32_t* Row(const SearchScratch::Buffer& ring, int row) const {
        return ring.get() + static_cast<std::ptrdiff_t>(row & (SearchScratch::kRingRows - 1)) * scratch.pixelStride +
               SearchScratch::kMargin;
    }
};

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

// Horizontal sums of one row of squared differences.
HWY_INLINE void HorizontalSums(const std::int32_t* HWY_RESTRICT difference, std::int32_t* HWY_RESTRICT sum3,
                               std::int32_t* HWY_RESTRICT sum121, std::int32_t* HWY_RESTRICT sum11211,
                               std::int32_t* HWY_RESTRICT sum7, int count) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    for (int c = 0; c < count; c += lanes) {
        const V32 centre = hn::Load(d, difference + c);
        const V32 three =
            hn::Add(centre, hn::Add(hn::LoadU(d, difference + c - 1), hn::LoadU(d, difference + c + 1)));
        const V32 five = hn::Add(three, hn::Add(hn::LoadU(d, difference + c - 2), hn::LoadU(d, difference + c + 2)));
        const V32 seven = hn::Add(five, hn::Add(hn::LoadU(d, difference + c - 3), hn::LoadU(d, difference + c + 3)));
        hn::Store(three, d, sum3 + c);
        hn::Store(hn::Add(three, centre), d, sum121 + c);
        hn::Store(hn::Add(five, centre), d, sum11211 + c);
        hn::Store(seven, d, sum7 + c);
    }
}

struct CandidateRows {
    // Column c of these rows is tile column c - kWindowReach.
    const std::int32_t* difference;
    const std::int32_t* sum7;
    std::int32_t* sum13;
    const std::int32_t* leavingSum13;
    const std::int32_t* enteringSum7;
    const std::int32_t* leavingSum7;
};

// Advances the running 13x13 and 7x7 box sums by one row.
HWY_INLINE void AdvanceBoxes(const CandidateRows& rows, std::int32_t* HWY_RESTRICT box13,
                             std::int32_t* HWY_RESTRICT box7, int count) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    for (int o = 0; o < count; o += lanes) {
        const int c = o + kWindowReach;
        const V32 thirteen = hn::Sub(hn::Add(hn::LoadU(d, rows.sum7 + c - 3), hn::LoadU(d, rows.sum7 + c + 3)),
                                     hn::LoadU(d, rows.difference + c));
        hn::StoreU(thirteen, d, rows.sum13 + c);
        hn::Store(hn::Add(hn::Load(d, box13 + o), hn::Sub(thirteen, hn::LoadU(d, rows.leavingSum13 + c))), d,
                  box13 + o);
        hn::Store(hn::Add(hn::Load(d, box7 + o),
                          hn::Sub(hn::LoadU(d, rows.enteringSum7 + c), hn::LoadU(d, rows.leavingSum7 + c))),
                  d, box7 + o);
    }
}

struct BumpRows {
    const std::int32_t* sum121[3];    // rows y - 1, y, y + 1
    const std::int32_t* sum11211[3];  // rows y - 1, y, y + 1
    const std::int32_t* sum3;         // row y
    const std::int32_t* difference[2];  // rows y - 2, y + 2
};

// How the pixels of one vector of an output row choose their window. Most
// vectors lie wholly in a flat or wholly in a textured area and need only one
// of the two bumps.
enum WindowKind : std::int32_t { kMixedWindows = 0, kAllSmallWindows = 1, kAllLargeWindows = 2 };

HWY_INLINE V32 SmallBump(const BumpRows& bump, int c, V32 centreRow) {
    const D32 d;
    return hn::Add(hn::Add(hn::LoadU(d, bump.sum121[0] + c), hn::LoadU(d, bump.sum121[1] + c)),
                   hn::Add(hn::LoadU(d, bump.sum121[2] + c), centreRow));
}

HWY_INLINE V32 LargeBump(const BumpRows& bump, int c, V32 centreRow) {
    const D32 d;
    return hn::Add(hn::Add(hn::Add(hn::LoadU(d, bump.sum11211[0] + c), hn::LoadU(d, bump.sum11211[1] + c)),
                           hn::Add(hn::LoadU(d, bump.sum11211[2] + c), centreRow)),
                   hn::Add(hn::LoadU(d, bump.difference[0] + c), hn::LoadU(d, bump.difference[1] + c)));
}

// Advances the boxes, finishes the cost of every pixel of output row y and
// keeps the lowest. Within one vertical offset k a cost and its l index are
// packed into one key, cost above and l below, so that the unsigned minimum
// keeps the lowest cost and among equal costs the smallest l: the first one
// met, as in the reference. Costs stay below 2^25, so the key fits 32 bits.
template <bool kSomeOutOfRange>
HWY_INLINE void AdvanceAndCompare(const CandidateRows& rows, const BumpRows& bump, std::int32_t* HWY_RESTRICT box13,
                                  std::int32_t* HWY_RESTRICT box7, const std::int32_t* HWY_RESTRICT smallWindow,
                                  const std::int32_t* HWY_RESTRICT windowKind,
                                  const std::int32_t* HWY_RESTRICT outOfRange, std::int32_t* HWY_RESTRICT bestKey,
                                  std::uint32_t offsetIndex, int count) {
    const D32 d;
    const hn::RebindToUnsigned<D32> du;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const auto offsetVector = hn::Set(du, offsetIndex);
    for (int o = 0, vector = 0; o < count; o += lanes, ++vector) {
        const int c = o + kWindowReach;
        const V32 thirteen = hn::Sub(hn::Add(hn::LoadU(d, rows.sum7 + c - 3), hn::LoadU(d, rows.sum7 + c + 3)),
                                     hn::LoadU(d, rows.difference + c));
        hn::StoreU(thirteen, d, rows.sum13 + c);
        const V32 large13 = hn::Add(hn::Load(d, box13 + o), hn::Sub(thirteen, hn::LoadU(d, rows.leavingSum13 + c)));
        hn::Store(large13, d, box13 + o);
        const V32 small7 = hn::Add(hn::Load(d, box7 + o),
                                   hn::Sub(hn::LoadU(d, rows.enteringSum7 + c), hn::LoadU(d, rows.leavingSum7 + c)));
        hn::Store(small7, d, box7 + o);

        const V32 centreRow = hn::LoadU(d, bump.sum3 + c);
        V32 cost;
        switch (windowKind[vector]) {
        case kAllSmallWindows:
            cost = hn::Add(small7, SmallBump(bump, c, centreRow));
            break;
        case kAllLargeWindows:
            cost = hn::Add(large13, LargeBump(bump, c, centreRow));
            break;
        default:
            cost = hn::IfThenElse(hn::MaskFromVec(hn::Load(d, smallWindow + o)),
                                  hn::Add(small7, SmallBump(bump, c, centreRow)),
                                  hn::Add(large13, LargeBump(bump, c, centreRow)));
            break;
        }
        auto key = hn::Or(hn::ShiftLeft<kCandidateLBits>(hn::BitCast(du, cost)), offsetVector);
        if constexpr (kSomeOutOfRange)
            key = hn::Or(key, hn::BitCast(du, hn::Load(d, outOfRange + o)));
        hn::Store(hn::BitCast(d, hn::Min(key, hn::BitCast(du, hn::Load(d, bestKey + o)))), d, bestKey + o);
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

}  // namespace

void SearchTileImpl(const SearchTile& tile, SearchScratch& scratch) {
    const int width = tile.anaglyph.width;
    const int firstRow = tile.firstRow;
    const int rowCount = tile.rowCount;
    const int firstColumn = tile.firstColumn;
    const int lastColumn = tile.firstColumn + tile.columnCount - 1;
    // Column 0 of the pixel rows is this picture column.
    const int pixelBase = firstColumn - kWindowReach;
    const int pixelCount = RoundUp(tile.columnCount + 2 * kWindowReach, SearchScratch::kLaneRound);
    const int costCount = RoundUp(tile.columnCount, SearchScratch::kLaneRound);
    const int bandRowCount = rowCount + 2 * kWindowReach;

    // Green and blue of the anaglyph rows the windows reach; zero outside the
    // picture, where only columns beyond the tile land.
    for (int row = 0; row < bandRowCount; ++row) {
        const PixelWord* source = tile.anaglyph.Row(firstRow - kWindowReach + row);
        std::int32_t* target = scratch.anaglyphGreenBlue.get() +
                               static_cast<std::ptrdiff_t>(row) * scratch.pixelStride + SearchScratch::kMargin;
        for (int c = 0; c < pixelCount; ++c) {
            const int x = pixelBase + c;
            target[c] = x >= 0 && x < width ? GreenBlue(source[x]) : 0;
        }
    }
    // The upsampled picture split into even and odd columns, so that the
    // columns 2x + l of consecutive x are consecutive words. Plane column j
    // holds upsampled columns 2 (pixelBase - kPlaneShift + j) and that + 1.
    const int upsampledRowCount = 2 * bandRowCount + 2 * kMaxVerticalOffset;
    const int firstUpsampledRow = 2 * (firstRow - kWindowReach) - kMaxVerticalOffset;
    for (int row = 0; row < upsampledRowCount; ++row) {
        const PixelWord* source = tile.upsampled.Row(firstUpsampledRow + row);
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(row) * scratch.upsampledStride;
        std::int32_t* even = scratch.upsampledEven.get() + offset;
        std::int32_t* odd = scratch.upsampledOdd.get() + offset;
        for (int j = 0; j < scratch.upsampledStride; ++j) {
            const int column = 2 * (pixelBase - kPlaneShift + j);
            even[j] = column >= 0 && column < tile.upsampled.width ? GreenBlue(source[column]) : 0;
            odd[j] = column + 1 >= 0 && column + 1 < tile.upsampled.width ? GreenBlue(source[column + 1]) : 0;
        }
    }
    const int lanes = static_cast<int>(hn::Lanes(D32()));
    for (int row = 0; row < rowCount; ++row) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(row) * scratch.costStride;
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
        for (int o = 0; o < costCount; o += lanes) {
            const std::int32_t* window = scratch.smallWindow.get() + offset + o;
            const bool allSmall = std::all_of(window, window + lanes, [](std::int32_t small) { return small != 0; });
            const bool allLarge = std::none_of(window, window + lanes, [](std::int32_t small) { return small != 0; });
            scratch.windowKind[offset + o / lanes] =
                allSmall ? kAllSmallWindows : allLarge ? kAllLargeWindows : kMixedWindows;
        }
    }

    const Rings rings{scratch};
    const std::int32_t* zeros = scratch.zeros.get() + SearchScratch::kMargin;
    // Offsets that some pixel of the tile may take; each pixel's own range is
    // enforced through the out-of-range cost.
    const int firstOffset = -std::min(kMaxLeftOffset, lastColumn);
    const int lastOffset = std::min(kMaxRightOffset, width - firstColumn);
    const std::ptrdiff_t bandCosts = static_cast<std::ptrdiff_t>(rowCount) * scratch.costStride;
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
            std::fill_n(scratch.box13.get(), scratch.pixelStride, 0);
            std::fill_n(scratch.box7.get(), scratch.pixelStride, 0);

            for (int row = 0; row < bandRowCount; ++row) {
                std::int32_t* difference = rings.Row(scratch.difference, row);
                std::int32_t* sum7 = rings.Row(scratch.sum7, row);
                SquaredDifferences(scratch.anaglyphGreenBlue.get() +
                                       static_cast<std::ptrdiff_t>(row) * scratch.pixelStride + SearchScratch::kMargin,
                                   plane + static_cast<std::ptrdiff_t>(2 * row + k + kMaxVerticalOffset) *
                                               scratch.upsampledStride +
                                       halfOffset + kPlaneShift,
                                   difference, pixelCount);
                HorizontalSums(difference, rings.Row(scratch.sum3, row), rings.Row(scratch.sum121, row),
                               rings.Row(scratch.sum11211, row), sum7, pixelCount);

                const CandidateRows candidateRows{
                    difference,
                    sum7,
                    rings.Row(scratch.sum13, row),
                    row >= 13 ? rings.Row(scratch.sum13, row - 13) : zeros,
                    row >= 3 ? rings.Row(scratch.sum7, row - 3) : zeros,
                    row >= 10 ? rings.Row(scratch.sum7, row - 10) : zeros,
                };
                if (row < 2 * kWindowReach) {
                    AdvanceBoxes(candidateRows, scratch.box13.get(), scratch.box7.get(), costCount);
                    continue;
                }
                // The window of output row y ends at this row.
                const int centre = row - kWindowReach;
                const BumpRows bump{
                    {rings.Row(scratch.sum121, centre - 1), rings.Row(scratch.sum121, centre),
                     rings.Row(scratch.sum121, centre + 1)},
                    {rings.Row(scratch.sum11211, centre - 1), rings.Row(scratch.sum11211, centre),
                     rings.Row(scratch.sum11211, centre + 1)},
                    rings.Row(scratch.sum3, centre),
                    {rings.Row(scratch.difference, centre - 2), rings.Row(scratch.difference, centre + 2)},
                };
                const std::ptrdiff_t costOffset = static_cast<std::ptrdiff_t>(row - 2 * kWindowReach) * scratch.costStride;
                std::int32_t* bestKey = scratch.bestKey.get() + costOffset;
                const std::int32_t* smallWindow = scratch.smallWindow.get() + costOffset;
                const std::int32_t* windowKind = scratch.windowKind.get() + costOffset;
                const auto offsetIndex = static_cast<std::uint32_t>(l + kMaxLeftOffset);
                if (someOutOfRange)
                    AdvanceAndCompare<true>(candidateRows, bump, scratch.box13.get(), scratch.box7.get(), smallWindow,
                                            windowKind, scratch.outOfRange.get(), bestKey, offsetIndex, costCount);
                else
                    AdvanceAndCompare<false>(candidateRows, bump, scratch.box13.get(), scratch.box7.get(), smallWindow,
                                             windowKind, scratch.outOfRange.get(), bestKey, offsetIndex, costCount);
            }
        }
        KeepBestOfOffset(scratch.bestKey.get(), scratch.bestCost.get(), scratch.bestCandidate.get(),
                         CandidateId(k, -kMaxLeftOffset), static_cast<int>(bandCosts));
    }

    for (int row = 0; row < rowCount; ++row) {
        const int y = firstRow + row;
        const PixelWord* anaglyphRow = tile.anaglyph.Row(y);
        PixelWord* out = tile.output + static_cast<std::ptrdiff_t>(row) * tile.outputStride;
        const std::int32_t* candidates = scratch.bestCandidate.get() + static_cast<std::ptrdiff_t>(row) * scratch.costStride;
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

using kernel::RoundUp;

SearchScratch::SearchScratch(int maxRows, int maxColumns)
    : maxRowCount(maxRows),
      maxColumnCount(maxColumns),
      pixelStride(RoundUp(maxColumns + 2 * kernel::kWindowReach, kLaneRound) + 2 * kMargin),
      upsampledStride(RoundUp(maxColumns + 2 * kernel::kWindowReach, kLaneRound) + kLaneRound +
                      RoundUp(kernel::kPlaneShift + kernel::kOffsetReach, kLaneRound)),
      costStride(RoundUp(maxColumns, kLaneRound)) {
    const auto allocate = [](std::ptrdiff_t count) {
        Buffer buffer = hwy::AllocateAligned<std::int32_t>(static_cast<std::size_t>(count));
        if (!buffer)
            throw std::bad_alloc();
        // Margins are read by shifted loads and must hold defined values.
        std::fill_n(buffer.get(), count, 0);
        return buffer;
    };
    const std::ptrdiff_t ring = std::ptrdiff_t{kRingRows} * pixelStride;
    difference = allocate(ring);
    sum3 = allocate(ring);
    sum121 = allocate(ring);
    sum11211 = allocate(ring);
    sum7 = allocate(ring);
    sum13 = allocate(ring);
    box13 = allocate(pixelStride);
    box7 = allocate(pixelStride);
    zeros = allocate(pixelStride);
    anaglyphGreenBlue = allocate(std::ptrdiff_t{maxRows + 2 * kernel::kWindowReach} * pixelStride);
    const std::ptrdiff_t upsampledRows = 2 * (maxRows + 2 * kernel::kWindowReach) + 2 * kMaxVerticalOffset;
    upsampledEven = allocate(upsampledRows * upsampledStride);
    upsampledOdd = allocate(upsampledRows * upsampledStride);
    const std::ptrdiff_t costs = std::ptrdiff_t{maxRows} * costStride;
    bestCost = allocate(costs);
    bestCandidate = allocate(costs);
    smallWindow = allocate(costs);
    windowKind = allocate(costs);
    bestKey = allocate(costs);
    outOfRange = allocate(costStride);
}

HWY_EXPORT(SearchTileImpl);

void SearchTileFast(const SearchTile& tile, SearchScratch& scratch) {
    HWY_DYNAMIC_DISPATCH(SearchTileImpl)(tile, scratch);
}

}  // namespace stereomend
#endif
