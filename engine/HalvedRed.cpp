// The left picture's predicted red, as it is and halved, a row at a time,
// compiled once per instruction set and chosen at run time. Each lane does
// the scalar sums in the scalar order, with no fused multiply-add, so every
// instruction set gives the same floats.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "HalvedRed.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "HalvedRed.h"

HWY_BEFORE_NAMESPACE();
namespace stereomend {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// PredictedRedOf of a vector of pixels, lane by lane.
class PredictedLanes {
public:
    using Floats = hn::Vec<hn::ScalableTag<float>>;

    explicit PredictedLanes(const std::array<float, 3>& weights)
        : red_(hn::Set(df_, weights[0])), green_(hn::Set(df_, weights[1])), blue_(hn::Set(df_, weights[2])) {}

    Floats operator()(const PixelWord* pixels) const {
        const auto pixel = hn::LoadU(du_, pixels);
        Floats sum = hn::Mul(red_, Channel(hn::ShiftRight<16>(pixel)));
        sum = hn::Add(sum, hn::Mul(green_, Channel(hn::ShiftRight<8>(pixel))));
        sum = hn::Add(sum, hn::Mul(blue_, Channel(pixel)));
        return hn::Min(hn::Max(sum, hn::Zero(df_)), hn::Set(df_, 255.0f));
    }

private:
    template <class Bits>
    Floats Channel(Bits bits) const {
        return hn::ConvertTo(df_, hn::BitCast(hn::RebindToSigned<decltype(df_)>(), hn::And(bits, hn::Set(du_, 0xFF))));
    }

    hn::ScalableTag<float> df_;
    hn::RebindToUnsigned<hn::ScalableTag<float>> du_;
    Floats red_, green_, blue_;
};

void PredictedRowImpl(const PixelWord* pixels, int count, const std::array<float, 3>& weights, float* out) {
    const hn::ScalableTag<float> df;
    const PredictedLanes predicted(weights);
    const int lanes = static_cast<int>(hn::Lanes(df));
    int x = 0;
    for (; x + lanes <= count; x += lanes)
        hn::StoreU(predicted(pixels + x), df, out + x);
    for (; x < count; ++x)
        out[x] = PredictedRedOf(pixels[x], weights);
}

void HalvedPredictedRowImpl(const PixelWord* top, const PixelWord* bottom, int count,
                            const std::array<float, 3>& weights, float* out) {
    int x = 0;
#if HWY_TARGET != HWY_SCALAR  // one lane has no pairs to split
    const hn::ScalableTag<float> df;
    using Floats = hn::Vec<decltype(df)>;
    const Floats quarter = hn::Set(df, 0.25f);
    const PredictedLanes predicted(weights);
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
HWY_EXPORT(PredictedRowImpl);

void PredictedRow(const PixelWord* pixels, int count, const std::array<float, 3>& weights, float* out) {
    HWY_DYNAMIC_DISPATCH(PredictedRowImpl)(pixels, count, weights, out);
}

void HalvedPredictedRow(const PixelWord* top, const PixelWord* bottom, int count, const std::array<float, 3>& weights,
                        float* out) {
    HWY_DYNAMIC_DISPATCH(HalvedPredictedRowImpl)(top, bottom, count, weights, out);
}

}  // namespace stereomend
#endif
