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

void AddFillRowImpl(const std::uint8_t* weights, const PixelWord* row, int sign, const FillSumLayout& layout,
                    std::int64_t* sums, const PixelWord* anaglyphRow, const PixelWord* leftRow) {
    const int width = layout.width;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(layout.Stride());
    const bool noise = anaglyphRow && leftRow && layout.sums > kFillSums;
    const hn::ScalableTag<std::int64_t> d64;
    const hn::Rebind<std::int32_t, decltype(d64)> d32;
    const hn::Rebind<std::uint32_t, decltype(d64)> du32;
    const hn::Rebind<std::uint8_t, decltype(d64)> du8;
    const int lanes = static_cast<int>(hn::Lanes(d64));
    const auto byteMask = hn::Set(d32, 0xFF);
    // w² / 255 for w up to 255, exactly: (w² · 32897) >> 23.
    const auto reciprocal = hn::Set(d32, 32897);
    const auto signs = hn::Set(d32, sign);
    int x = 0;
    for (; x + lanes <= width; x += lanes) {
        std::int64_t* column = sums + layout.Index(x, 0);
        const auto weight = hn::PromoteTo(d32, hn::LoadU(du8, weights + x));
        const auto w = hn::Mul(hn::ShiftRight<23>(hn::Mul(hn::Mul(weight, weight), reciprocal)), signs);
        const auto pixel = hn::BitCast(d32, hn::LoadU(du32, row + x));
        const auto g = hn::And(hn::ShiftRight<8>(pixel), byteMask);
        const auto b = hn::And(pixel, byteMask);
        const auto t = hn::And(hn::ShiftRight<16>(pixel), byteMask);
        const auto wg = hn::Mul(w, g);
        const auto wb = hn::Mul(w, b);
        const auto wt = hn::Mul(w, t);
        const auto add = [&](int k, auto product) {
            std::int64_t* at = column + k * stride;
            hn::StoreU(hn::Add(hn::LoadU(d64, at), hn::PromoteTo(d64, product)), d64, at);
        };
        add(0, w);
        add(1, wg);
        add(2, wb);
        add(3, wt);
        add(4, hn::Mul(wg, g));
        add(5, hn::Mul(wg, b));
        add(6, hn::Mul(wb, b));
        add(7, hn::Mul(wg, t));
        add(8, hn::Mul(wb, t));
        add(9, hn::Mul(wt, t));
        if (noise) {
            const auto carried = hn::And(hn::ShiftRight<16>(hn::BitCast(d32, hn::LoadU(du32, anaglyphRow + x))), byteMask);
            const auto own = hn::And(hn::ShiftRight<16>(hn::BitCast(d32, hn::LoadU(du32, leftRow + x))), byteMask);
            const auto difference = hn::Sub(carried, own);
            add(kFillSums, hn::Mul(hn::Mul(difference, difference), signs));
        }
    }
    for (; x < width; ++x) {
        std::int64_t* column = sums + layout.Index(x, 0);
        const std::int32_t w = FillWeight(weights[x]) * sign;
        const std::int32_t g = Green(row[x]);
        const std::int32_t b = Blue(row[x]);
        const std::int32_t t = Red(row[x]);
        const std::int32_t products[kFillSums] = {w, w * g, w * b, w * t, w * g * g, w * g * b, w * b * b,
                                                  w * g * t, w * b * t, w * t * t};
        for (int k = 0; k < kFillSums; ++k)
            column[k * stride] += products[k];
        if (noise) {
            const std::int32_t difference = Red(anaglyphRow[x]) - Red(leftRow[x]);
            column[kFillSums * stride] += sign * difference * difference;
        }
    }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace stereomend
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace stereomend {

HWY_EXPORT(AddFillRowImpl);

void AddFillRow(const std::uint8_t* weights, const PixelWord* row, int sign, const FillSumLayout& layout,
                std::int64_t* sums, const PixelWord* anaglyphRow, const PixelWord* leftRow) {
    HWY_DYNAMIC_DISPATCH(AddFillRowImpl)(weights, row, sign, layout, sums, anaglyphRow, leftRow);
}

}  // namespace stereomend
#endif
