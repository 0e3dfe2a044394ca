// The views of an anaglyph's kind, a row at a time, compiled once per
// instruction set and chosen at run time. The sums are exact integers, so
// every instruction set gives ViewPixel's bytes.

#undef HWY_TARGET_INCLUDE
// Turns rows of picture and own pixels into view pixels. Highway's foreach_target.h includes the
// file named here once for each instruction set, so the name must stay this file's own.
// ViewRowImpl is compiled in a separate namespace each time, and ViewRow, compiled once, calls the
// one that suits the processor.
#define HWY_TARGET_INCLUDE "AnaglyphViews.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "AnaglyphViews.h"

HWY_BEFORE_NAMESPACE();
namespace stereomend {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void ViewRowImpl(const PixelWord* picture, const PixelWord* own, PixelWord* out, int count,
                 const ChannelWeights& green, const ChannelWeights& blue, PixelWord keep) {
    const hn::ScalableTag<std::int32_t> d;
    const hn::RebindToUnsigned<decltype(d)> du;
    using Vector = hn::Vec<decltype(d)>;
    const Vector byteMask = hn::Set(d, 0xFF);
    // Weights count in 65536ths: a green weight of 65536 and a constant of 32768, the rest 0, take
    // green 200 to 13139968, which the shift brings back to 200. The lanes are signed, so a
    // negative sum stays negative and is held to 0.
    const auto channel = [&](Vector red, Vector greenValue, Vector blueValue, Vector ownValue,
                             const ChannelWeights& weights) {
        Vector sum = hn::Add(hn::Mul(red, hn::Set(d, weights.red)), hn::Set(d, weights.constant));
        sum = hn::Add(sum, hn::Mul(greenValue, hn::Set(d, weights.green)));
        sum = hn::Add(sum, hn::Mul(blueValue, hn::Set(d, weights.blue)));
        sum = hn::Add(sum, hn::Mul(ownValue, hn::Set(d, weights.own)));
        return hn::Min(hn::Max(hn::ShiftRight<16>(sum), hn::Zero(d)), byteMask);
    };
    const Vector keptBits = hn::Set(d, static_cast<std::int32_t>(keep));
    const int lanes = static_cast<int>(hn::Lanes(d));
    int x = 0;
    for (; x + lanes <= count; x += lanes) {
        const Vector pixel = hn::BitCast(d, hn::LoadU(du, picture + x));
        const Vector ownPixel = hn::BitCast(d, hn::LoadU(du, own + x));
        // The signed shift copies a set top bit downwards; the mask leaves just the red byte.
        const Vector red = hn::And(hn::ShiftRight<16>(pixel), byteMask);
        const Vector greenValue = hn::And(hn::ShiftRight<8>(pixel), byteMask);
        const Vector blueValue = hn::And(pixel, byteMask);
        const Vector greenView = channel(red, greenValue, blueValue, hn::And(hn::ShiftRight<8>(ownPixel), byteMask), green);
        const Vector blueView = channel(red, greenValue, blueValue, hn::And(ownPixel, byteMask), blue);
        // The views are ORed in, so `keep` must hold no green or blue bits, or the picture's old
        // ones would mix with them.
        const Vector viewed = hn::Or(hn::And(pixel, keptBits), hn::Or(hn::ShiftLeft<8>(greenView), blueView));
        hn::StoreU(hn::BitCast(du, viewed), du, out + x);
    }
    // With 8 lanes and a count of 10 the last 2 pixels come here, so no vector reaches past the
    // row.
    for (; x < count; ++x)
        out[x] = ViewPixel(picture[x], own[x], green, blue, keep);
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace stereomend
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace stereomend {

HWY_EXPORT(ViewRowImpl);

void ViewRow(const PixelWord* picture, const PixelWord* own, PixelWord* out, int count, const ChannelWeights& green,
             const ChannelWeights& blue, PixelWord keep) {
    HWY_DYNAMIC_DISPATCH(ViewRowImpl)(picture, own, out, count, green, blue, keep);
}

}  // namespace stereomend
#endif
