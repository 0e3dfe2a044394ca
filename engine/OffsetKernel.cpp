// The vector kernel of the offset search, compiled once per instruction set
// and chosen at run time, like the standard search's kernel.
//
// For one candidate (k, l) the cost of every pixel of a tile is a weighted
// sum over its window of the squared green and blue differences d. Both
// weight tables are all ones plus a bump around the centre:
//   7x7 table   = 7x7 ones + [1 2 1]^T [1 2 1] - centre
//   13x13 table = 13x13 ones + (5 wide, 3 high) + (1 wide, 5 high) + (3 wide, 1 high)
// so each row of d is summed horizontally once (sums of 3, 5, 7 and 13), and
// the costs are made down each column of vectors with the 7x7 and 13x13 box
// sums running in registers. The sums are exact integers, so the order of
// summation does not change a cost. Vectors run along the tile's columns.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "OffsetKernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdint>
#include <type_traits>

#include "MatchWindow.h"
#include "OffsetKernel.h"

#ifndef STEREOMEND_OFFSET_KERNEL_SHARED
#define STEREOMEND_OFFSET_KERNEL_SHARED
namespace stereomend::offsetkernel {

static_assert(kOffsetTileColumns % 16 == 0 && kOffsetTileStride == kOffsetTileColumns);

constexpr int kReach = 6;  // radius of the large window

}  // namespace stereomend::offsetkernel
#endif

HWY_BEFORE_NAMESPACE();
namespace stereomend {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using namespace stereomend::offsetkernel;

using D32 = hn::ScalableTag<std::int32_t>;
using V32 = hn::Vec<D32>;

// Squared green and blue differences of one anaglyph row against one row of
// the half-pixel picture.
HWY_INLINE void SquaredDifferences(const std::int32_t* HWY_RESTRICT anaglyphRow,
                                   const std::int32_t* HWY_RESTRICT upsampledRow, std::int32_t* HWY_RESTRICT out,
                                   int count) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
#if HWY_TARGET == HWY_SCALAR
    const V32 lowHalf = hn::Set(d, 0xFFFF);
    for (int c = 0; c < count; c += lanes) {
        const V32 a = hn::LoadU(d, anaglyphRow + c);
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
            hn::Sub(hn::BitCast(d16, hn::LoadU(d, anaglyphRow + c)), hn::BitCast(d16, hn::LoadU(d, upsampledRow + c)));
        V32 odd = hn::Zero(d);
        const V32 even = hn::ReorderWidenMulAccumulate(d, difference, difference, hn::Zero(d), odd);
        hn::Store(hn::RearrangeToOddPlusEven(even, odd), d, out + c);
    }
#endif
}

// Sums of 3, 5, 7 and 13 neighbours of one row of differences; output column
// c is centred on difference column c + kReach. A row stores only the sums
// that the costs read from it.
template <bool kNear, bool kSeven, bool kThirteen>
HWY_INLINE void HorizontalSums(const std::int32_t* HWY_RESTRICT difference, std::int32_t* HWY_RESTRICT sum3,
                               std::int32_t* HWY_RESTRICT sum5, std::int32_t* HWY_RESTRICT sum7,
                               std::int32_t* HWY_RESTRICT sum13, int count) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const std::int32_t* centre = difference + kReach;
    for (int c = 0; c < count; c += lanes) {
        const V32 three =
            hn::Add(hn::LoadU(d, centre + c), hn::Add(hn::LoadU(d, centre + c - 1), hn::LoadU(d, centre + c + 1)));
        const V32 five = hn::Add(three, hn::Add(hn::LoadU(d, centre + c - 2), hn::LoadU(d, centre + c + 2)));
        const V32 seven = hn::Add(five, hn::Add(hn::LoadU(d, centre + c - 3), hn::LoadU(d, centre + c + 3)));
        if constexpr (kNear) {
            hn::Store(three, d, sum3 + c);
            hn::Store(five, d, sum5 + c);
        }
        if constexpr (kSeven)
            hn::Store(seven, d, sum7 + c);
        if constexpr (kThirteen) {
            const V32 outerLeft = hn::Add(hn::LoadU(d, centre + c - 6),
                                          hn::Add(hn::LoadU(d, centre + c - 5), hn::LoadU(d, centre + c - 4)));
            const V32 outerRight = hn::Add(hn::LoadU(d, centre + c + 6),
                                           hn::Add(hn::LoadU(d, centre + c + 5), hn::LoadU(d, centre + c + 4)));
            hn::Store(hn::Add(seven, hn::Add(outerLeft, outerRight)), d, sum13 + c);
        }
    }
}

template <int kStride>
HWY_INLINE V32 At(const std::int32_t* HWY_RESTRICT plane, int row, int column) {
    return hn::Load(D32(), plane + row * kStride + column);
}

// Costs of candidate l for the pixels of the tile, walking down each column
// of vectors with the box sums in registers, and the best kept where the
// pixel tries l and the cost is strictly lower.
template <bool kSmall, bool kLarge, int kRuns>
HWY_INLINE void KeepLowerCosts(const OffsetKernelJob& job, const OffsetKernelScratch& scratch, int l, int rowFirst,
                               int rowLast, int columnFirst, int columnEnd) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    constexpr int kDs = OffsetKernelScratch::kDifferenceStride;
    constexpr int kSs = kOffsetTileStride;
    const V32 offset = hn::Set(d, l);
    const V32 vertical = hn::Set(d, job.k);
    const std::int32_t* difference = scratch.difference + kReach;
    for (int o = columnFirst; o < columnEnd; o += lanes) {
        V32 box13 = hn::Zero(d);
        V32 box7 = hn::Zero(d);
        for (int row = rowFirst; row < rowFirst + 12; ++row) {
            if constexpr (kLarge)
                box13 = hn::Add(box13, At<kSs>(scratch.sum13, row, o));
            if constexpr (kSmall)
                if (row >= rowFirst + 3 && row < rowFirst + 9)
                    box7 = hn::Add(box7, At<kSs>(scratch.sum7, row, o));
        }
        for (int y = rowFirst; y <= rowLast; ++y) {
            // The pixel of tile row y has its centre at scratch row y + 6.
            const int centre = y + kReach;
            const V32 middle = hn::LoadU(d, difference + centre * kDs + o);
            const V32 above = hn::LoadU(d, difference + (centre - 1) * kDs + o);
            const V32 below = hn::LoadU(d, difference + (centre + 1) * kDs + o);
            const V32 sum3Middle = At<kSs>(scratch.sum3, centre, o);
            V32 small = hn::Zero(d);
            V32 large = hn::Zero(d);
            if constexpr (kLarge) {
                box13 = hn::Add(box13, At<kSs>(scratch.sum13, y + 12, o));
                const V32 bump = hn::Add(
                    hn::Add(hn::Add(At<kSs>(scratch.sum5, centre - 1, o), At<kSs>(scratch.sum5, centre, o)),
                            hn::Add(At<kSs>(scratch.sum5, centre + 1, o), sum3Middle)),
                    hn::Add(hn::Add(hn::Add(above, middle), below),
                            hn::Add(hn::LoadU(d, difference + (centre - 2) * kDs + o),
                                    hn::LoadU(d, difference + (centre + 2) * kDs + o))));
                large = hn::Add(box13, bump);
                box13 = hn::Sub(box13, At<kSs>(scratch.sum13, y, o));
            }
            if constexpr (kSmall) {
                box7 = hn::Add(box7, At<kSs>(scratch.sum7, y + 9, o));
                // [1 2 1] down [1 2 1] across, less the centre once.
                const V32 bump = hn::Add(hn::Add(hn::Add(At<kSs>(scratch.sum3, centre - 1, o), above),
                                                 hn::Add(At<kSs>(scratch.sum3, centre + 1, o), below)),
                                         hn::Add(hn::Add(sum3Middle, sum3Middle), middle));
                small = hn::Add(box7, bump);
                box7 = hn::Sub(box7, At<kSs>(scratch.sum7, y + 3, o));
            }
            const int index = y * kSs + o;
            V32 cost;
            if constexpr (kSmall && kLarge)
                cost = hn::IfThenElse(hn::MaskFromVec(hn::Load(d, job.smallWindow + index)), small, large);
            else if constexpr (kSmall)
                cost = small;
            else
                cost = large;
            // A pixel tries l unless l lies outside each of its runs.
            auto outside = hn::Or(hn::Lt(offset, hn::Load(d, job.runFirst[0] + index)),
                                  hn::Lt(hn::Load(d, job.runLast[0] + index), offset));
            for (int run = 1; run < kRuns; ++run)
                outside = hn::And(outside, hn::Or(hn::Lt(offset, hn::Load(d, job.runFirst[run] + index)),
                                                  hn::Lt(hn::Load(d, job.runLast[run] + index), offset)));
            const auto tries = hn::Not(outside);
            const V32 best = hn::Load(d, job.bestCost + index);
            const auto better = hn::And(tries, hn::Lt(cost, best));
            hn::Store(hn::IfThenElse(better, cost, best), d, job.bestCost + index);
            hn::Store(hn::IfThenElse(better, vertical, hn::Load(d, job.bestK + index)), d, job.bestK + index);
            hn::Store(hn::IfThenElse(better, offset, hn::Load(d, job.bestL + index)), d, job.bestL + index);
        }
    }
}

}  // namespace

void SearchOffsetsAtOneKImpl(const OffsetKernelJob& job, OffsetKernelScratch& scratch) {
    const int lanes = static_cast<int>(hn::Lanes(D32()));
    for (int run = 0; run < job.runCount; ++run) {
        const OffsetRun& candidates = job.runs[run];
        // Only the rows and whole vectors of columns of the pixels that try
        // these offsets, with the rows and columns their windows reach.
        const int columnFirst = candidates.columnFirst / lanes * lanes;
        const int columnEnd = (candidates.columnLast / lanes + 1) * lanes;
        const int differenceCount = (columnEnd - columnFirst + 2 * kReach + lanes - 1) / lanes * lanes;
        for (int l = candidates.first; l <= candidates.last; ++l) {
            // Column 2x + l of the half-pixel picture is column x + floor(l / 2)
            // of its even or odd plane.
            const std::int32_t* plane = (l & 1) != 0 ? job.upsampledOdd : job.upsampledEven;
            const std::ptrdiff_t shift = l >> 1;
            // Rows relative to the first pixel's window: the differences of
            // rows 3 to rowCount + 8 feed the small window's box of sevens,
            // all rows the large one's box of thirteens, and rows 5 to
            // rowCount + 6 the bumps around the centres.
            const int rowCount = candidates.rowLast - candidates.rowFirst + 1;
            const int firstNeeded = job.anyLargeWindow ? 0 : 3;
            const int lastNeeded = job.anyLargeWindow ? rowCount + 2 * kReach - 1 : rowCount + 8;
            for (int relative = firstNeeded; relative <= lastNeeded; ++relative) {
                const int row = candidates.rowFirst + relative;
                std::int32_t* difference = scratch.difference + row * OffsetKernelScratch::kDifferenceStride;
                SquaredDifferences(job.anaglyph + row * job.anaglyphStride + columnFirst,
                                   plane + row * job.upsampledStep + shift + columnFirst, difference + columnFirst,
                                   differenceCount);
                const std::ptrdiff_t sumsAt = row * kOffsetTileStride + columnFirst;
                const bool near = relative >= 5 && relative <= rowCount + 6;
                const bool seven = job.anySmallWindow && relative >= 3 && relative <= rowCount + 8;
                const auto sums = [&](auto... which) {
                    constexpr bool kFlags[] = {decltype(which)::value...};
                    HorizontalSums<kFlags[0], kFlags[1], kFlags[2]>(
                        difference + columnFirst, scratch.sum3 + sumsAt, scratch.sum5 + sumsAt,
                        scratch.sum7 + sumsAt, scratch.sum13 + sumsAt, columnEnd - columnFirst);
                };
                using Yes = std::true_type;
                using No = std::false_type;
                if (job.anyLargeWindow) {
                    if (near)
                        seven ? sums(Yes(), Yes(), Yes()) : sums(Yes(), No(), Yes());
                    else
                        seven ? sums(No(), Yes(), Yes()) : sums(No(), No(), Yes());
                } else {
                    near ? sums(Yes(), Yes(), No()) : sums(No(), Yes(), No());
                }
            }
            const auto keep = [&](auto small, auto large, auto runs) {
                KeepLowerCosts<decltype(small)::value, decltype(large)::value, decltype(runs)::value>(
                    job, scratch, l, candidates.rowFirst, candidates.rowLast, columnFirst, columnEnd);
            };
            using OneRun = std::integral_constant<int, 1>;
            using AllRuns = std::integral_constant<int, kOffsetRunsPerPixel>;
            using Yes = std::true_type;
            using No = std::false_type;
            if (job.anySmallWindow && job.anyLargeWindow)
                job.singleRuns ? keep(Yes(), Yes(), OneRun()) : keep(Yes(), Yes(), AllRuns());
            else if (job.anySmallWindow)
                job.singleRuns ? keep(Yes(), No(), OneRun()) : keep(Yes(), No(), AllRuns());
            else
                job.singleRuns ? keep(No(), Yes(), OneRun()) : keep(No(), Yes(), AllRuns());
        }
    }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace stereomend
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace stereomend {

HWY_EXPORT(SearchOffsetsAtOneKImpl);

void SearchOffsetsAtOneK(const OffsetKernelJob& job, OffsetKernelScratch& scratch) {
    HWY_DYNAMIC_DISPATCH(SearchOffsetsAtOneKImpl)(job, scratch);
}

}  // namespace stereomend
#endif
