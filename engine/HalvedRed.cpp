// The left picture's predicted red halved, a row at a time, compiled once per
// instruction set and chosen at run time. Each lane does the scalar sums in
// the scalar order, with no fused multiply-add, so every instruction set
// gives the same floats.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "HalvedRed.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "HalvedRed.h"

HWY_BEFORE_NAMESPACE();
namespace stereomend {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void HalvedPredictedRowImpl(const PixelWord* top, const PixelWord* bottom, int count,
                            const std::array<float, 3>& weights, float* out) {
    int x = 0;
#if HWY_TARGET != HWY_SCALAR  // one lane has no pairs to split
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::RebindToUnsigned<decltype(df)> du;
    using Floats = hn::Vec<decltype(df)>;
    const auto byteMask = hn::Set(du, 0xFF);
    const Floats redWeight = hn::Set(df, weights[0]), greenWeight = hn::Set(df, weights[1]),
                 blueWeight = hn::Set(df, weights[2]);
    const Floats zero = hn::Zero(df), most = hn::Set(df, 255.0f), quarter = hn::Set(df, 0.25f);
    // Weights that take the red alone (a colour anaglyph's) predict the red
    // itself: 1 times it plus 0 times the others, held to 0..255.
    const bool redAlone = weights[0] == 1.0f && weights[1] == 0.0f && weights[2] == 0.0f;
    const auto predicted = [&](const PixelWord* pixels) {
        const auto pixel = hn::LoadU(du, pixels);
        const auto channel = [&](auto bits) { return hn::ConvertTo(df, hn::BitCast(di, hn::And(bits, byteMask))); };
        if (redAlone)
            return channel(hn::ShiftRight<16>(pixel));
        Floats sum = hn::Mul(redWeight, channel(hn::ShiftRight<16>(pixel)));
        sum = hn::Add(sum, hn::Mul(greenWeight, channel(hn::ShiftRight<8>(pixel))));
        sum = hn::Add(sum, hn::Mul(blueWeight, channel(pixel)));
        return hn::Min(hn::Max(sum, zero), most);
    };
    const int lanes = static_cast<int>(hn::Lanes(df));
    for (; x + lanes <= count; x += lanes) {
        // 2 * lanes pixels of each row: the left of each pair in the even
        // lanes, the right in the odd ones.
        const Floats topFirst = predicted(top + 2 * x), topSecond = predicted(top + 2 * x + lanes);
        const Floats bottomFirst = predicted(bottom + 2 * x), bottomSecond = predicted(bottom + 2 * x + lanes);
        const Floats topPairs = hn::Add(hn::ConcatEven(df, topSecond, topFirst), hn::ConcatOdd(df, topSecond, topFirst));
        const Floats bottomPairs =
            hn::Add(hn::ConcatEven(df, bottomSecond, bottomFirst), hn::ConcatOdd(df, bottomSecond, bottomFirst));
        hn::StoreU(hn::Mul(quarter, hn::Add(topPairs, bottomPairs)), df, out + x);
    }
#endif
    for (; x < count; ++x)
        out[x] = 0.25f * ((PredictedRedOf(top[2 * x], weights) + PredictedRedOf(top[2 * x + 1], weights)) +
                          (PredictedRedOf(bottom[2 * x], weights) + PredictedRedOf(bottom[2 * x + 1], weights)));
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace stereomend
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace stereomend {

HWY_EXPORT(HalvedPredictedRowImpl);

void HalvedPredictedRow(const PixelWord* top, const PixelWord* bottom, int count, const std::array<float, 3>& weights,
                        float* out) {
    HWY_DYNAMIC_DISPATCH(HalvedPredictedRowImpl)(top, bottom, count, weights, out);
}

}  // namespace stereomend
#endif
