// The refine step's column sums, a row at a time, compiled once per
// instruction set and chosen at run time. Every product fits 32 bits
// (255³); the sums are 64 bits, as a column of the largest window spans too
// many rows for 32.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "FillSums.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "FillSums.h"

HWY_BEFORE_NAMESPACE();
namespace stereomend {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A row's fill weights (w² / 255, exactly: (w² · 32897) >> 23 for w up to
// 255), its green, blue and red, and the squared difference between the reds
// of the anaglyph and the left picture, where those are given; all 0 for a
// row that is not there.
template <bool kThere, class D32>
struct RowVectors {
    hn::Vec<D32> w, g, b, t, noise;

    RowVectors(D32 d32, const FillRow* fillRow, int x, bool withNoise) {
        const hn::Rebind<std::uint32_t, D32> du32;
        const hn::Rebind<std::uint8_t, D32> du8;
        const auto byteMask = hn::Set(d32, 0xFF);
        const auto red = [&](const PixelWord* words) {
            return hn::And(hn::ShiftRight<16>(hn::BitCast(d32, hn::LoadU(du32, words + x))), byteMask);
        };
        w = g = b = t = noise = hn::Zero(d32);
        if constexpr (kThere) {
            const auto weight = hn::PromoteTo(d32, hn::LoadU(du8, fillRow->weights + x));
            w = hn::ShiftRight<23>(hn::Mul(hn::Mul(weight, weight), hn::Set(d32, 32897)));
            const auto pixel = hn::BitCast(d32, hn::LoadU(du32, fillRow->pixels + x));
            g = hn::And(hn::ShiftRight<8>(pixel), byteMask);
            b = hn::And(pixel, byteMask);
            t = red(fillRow->pixels);
            if (withNoise) {
                const auto difference = hn::Sub(red(fillRow->anaglyph), red(fillRow->left));
                noise = hn::Mul(difference, difference);
            }
        }
    }
};

template <bool kAdded, bool kTaken>
void MoveRows(const FillRow* added, const FillRow* taken, const FillSumLayout& layout, std::int64_t* sums) {
    const int width = layout.width;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(layout.Stride());
    const bool noise = layout.sums > kFillSums && (!kAdded || (added->anaglyph && added->left)) &&
                       (!kTaken || (taken->anaglyph && taken->left));
    const hn::ScalableTag<std::int64_t> d64;
    const hn::Rebind<std::int32_t, decltype(d64)> d32;
    const int lanes = static_cast<int>(hn::Lanes(d64));
    int x = 0;
    for (; x + lanes <= width; x += lanes) {
        std::int64_t* column = sums + layout.Index(x, 0);
        const RowVectors<kAdded, decltype(d32)> in(d32, added, x, noise);
        const RowVectors<kTaken, decltype(d32)> out(d32, taken, x, noise);
        // Each product of a row fits 32 bits, and so does the difference of two.
        const auto move = [&](int k, auto gained, auto lost) {
            std::int64_t* at = column + k * stride;
            hn::StoreU(hn::Add(hn::LoadU(d64, at), hn::PromoteTo(d64, hn::Sub(gained, lost))), d64, at);
        };
        const auto inG = hn::Mul(in.w, in.g), outG = hn::Mul(out.w, out.g);
        const auto inB = hn::Mul(in.w, in.b), outB = hn::Mul(out.w, out.b);
        const auto inT = hn::Mul(in.w, in.t), outT = hn::Mul(out.w, out.t);
        move(0, in.w, out.w);
        move(1, inG, outG);
        move(2, inB, outB);
        move(3, inT, outT);
        move(4, hn::Mul(inG, in.g), hn::Mul(outG, out.g));
        move(5, hn::Mul(inG, in.b), hn::Mul(outG, out.b));
        move(6, hn::Mul(inB, in.b), hn::Mul(outB, out.b));
        move(7, hn::Mul(inG, in.t), hn::Mul(outG, out.t));
        move(8, hn::Mul(inB, in.t), hn::Mul(outB, out.t));
        move(9, hn::Mul(inT, in.t), hn::Mul(outT, out.t));
        if (noise)
            move(kFillSums, in.noise, out.noise);
    }
    for (; x < width; ++x) {
        std::int64_t* column = sums + layout.Index(x, 0);
        const auto addProducts = [&](const FillRow& fillRow, std::int32_t sign) {
            const std::int32_t w = FillWeight(fillRow.weights[x]) * sign;
            const std::int32_t g = Green(fillRow.pixels[x]);
            const std::int32_t b = Blue(fillRow.pixels[x]);
            const std::int32_t t = Red(fillRow.pixels[x]);
            const std::int32_t products[kFillSums] = {w, w * g, w * b, w * t, w * g * g, w * g * b, w * b * b,
                                                      w * g * t, w * b * t, w * t * t};
            for (int k = 0; k < kFillSums; ++k)
                column[k * stride] += products[k];
            if (noise) {
                const std::int32_t difference = Red(fillRow.anaglyph[x]) - Red(fillRow.left[x]);
                column[kFillSums * stride] += sign * difference * difference;
            }
        };
        if constexpr (kAdded)
            addProducts(*added, 1);
        if constexpr (kTaken)
            addProducts(*taken, -1);
    }
}

void MoveFillRowsImpl(const FillRow* added, const FillRow* taken, const FillSumLayout& layout, std::int64_t* sums) {
    if (added && taken)
        MoveRows<true, true>(added, taken, layout, sums);
    else if (added)
        MoveRows<true, false>(added, taken, layout, sums);
    else if (taken)
        MoveRows<false, true>(added, taken, layout, sums);
}

// The sums of a vector's lanes up to each lane: within each 128-bit block of
// two lanes, the vector added to itself moved up a lane; then each block
// gains the sum of the block before, then of the two before that, and so
// on: the last lane of the block `from[level]` says, where `below[level]`
// leaves one.
template <class D, class Indices, class Mask>
hn::Vec<D> RunningSums(D d, hn::Vec<D> v, const Indices* from, const Mask* below, int levels) {
#if HWY_TARGET != HWY_SCALAR
    v = hn::Add(v, hn::ShiftLeftLanes<1>(d, v));
#else
    (void)d;
#endif
    for (int level = 0; level < levels; ++level)
        v = hn::Add(v, hn::IfThenZeroElse(below[level], hn::TableLookupLanes(v, from[level])));
    return v;
}

void SlideFillWindowsImpl(const std::int64_t* const* entering, const std::int64_t* const* leaving, int runs,
                          int count, std::int64_t* windows, std::int64_t* slid, std::ptrdiff_t stride) {
    const hn::ScalableTag<std::int64_t> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    using Indices = decltype(hn::SetTableIndices(d, static_cast<const std::int64_t*>(nullptr)));
    using Mask = hn::Mask<decltype(d)>;
    constexpr int kMostLevels = 8;
    Indices from[kMostLevels];
    Mask below[kMostLevels];
    int levels = 0;
    const auto lane = hn::Iota(d, 0);
    for (int move = 2; move < lanes && levels < kMostLevels; move *= 2, ++levels) {
        from[levels] = hn::IndicesFromVec(
            d, hn::IfThenZeroElse(hn::FirstN(d, move), hn::Or(hn::Sub(lane, hn::Set(d, move)), hn::Set(d, 1))));
        below[levels] = hn::FirstN(d, move);
    }
    const Indices last = hn::IndicesFromVec(d, hn::Set(d, lanes - 1));
    for (int r = 0; r < runs; ++r) {
        const std::int64_t* in = entering[r];
        const std::int64_t* out = leaving[r];
        std::int64_t* to = slid + r * stride;
        auto sum = hn::Set(d, windows[r]);
        int j = 0;
        // Two vectors at a time: each one's running sums wait on nothing before it.
        for (; j + 2 * lanes <= count; j += 2 * lanes) {
            const auto first = RunningSums(d, hn::Sub(hn::LoadU(d, in + j), hn::LoadU(d, out + j)), from, below, levels);
            const auto second = RunningSums(d, hn::Sub(hn::LoadU(d, in + j + lanes), hn::LoadU(d, out + j + lanes)),
                                            from, below, levels);
            hn::StoreU(hn::Add(sum, first), d, to + j);
            sum = hn::Add(sum, hn::TableLookupLanes(first, last));
            hn::StoreU(hn::Add(sum, second), d, to + j + lanes);
            sum = hn::Add(sum, hn::TableLookupLanes(second, last));
        }
        for (; j + lanes <= count; j += lanes) {
            const auto steps = RunningSums(d, hn::Sub(hn::LoadU(d, in + j), hn::LoadU(d, out + j)), from, below, levels);
            hn::StoreU(hn::Add(sum, steps), d, to + j);
            sum = hn::Add(sum, hn::TableLookupLanes(steps, last));
        }
        std::int64_t scalar = hn::GetLane(sum);
        for (; j < count; ++j) {
            scalar += in[j] - out[j];
            to[j] = scalar;
        }
        windows[r] = scalar;
    }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace stereomend
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace stereomend {

HWY_EXPORT(MoveFillRowsImpl);

void MoveFillRows(const FillRow* added, const FillRow* taken, const FillSumLayout& layout, std::int64_t* sums) {
    HWY_DYNAMIC_DISPATCH(MoveFillRowsImpl)(added, taken, layout, sums);
}

HWY_EXPORT(SlideFillWindowsImpl);

void SlideFillWindows(const std::int64_t* const* entering, const std::int64_t* const* leaving, int runs, int count,
                      std::int64_t* windows, std::int64_t* slid, std::ptrdiff_t stride) {
    HWY_DYNAMIC_DISPATCH(SlideFillWindowsImpl)(entering, leaving, runs, count, windows, slid, stride);
}

}  // namespace stereomend
#endif
