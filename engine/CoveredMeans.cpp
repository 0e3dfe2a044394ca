// The means over the left pixels that each pixel of the anaglyph's grid
// covers, a row at a time, compiled once per instruction set and chosen at
// run time. Each lane of a vector is one pixel of the grid and does the
// plain code's sums in the plain code's order, with no fused multiply-add,
// so every instruction set gives the same floats.

#undef HWY_TARGET_INCLUDE
// Shrinks a picture onto a grid by averaging the left pixels under each grid pixel.
// CoveredSpansRow works out, for one axis, which pixels are covered and with what weights;
// CoveredMeansRow takes one such set across and one down and gathers the pixels. The spans must be
// made first and for at least as many pixels, because the means read them in whole vectors past
// `count`. CoveredMeansReach has to hold for the picture, as the gathers use 32-bit offsets.
#define HWY_TARGET_INCLUDE "CoveredMeans.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include "CoveredMeans.h"

// From here to HWY_AFTER_NAMESPACE the compiler may use the current instruction set, so the
// includes stay above it.
HWY_BEFORE_NAMESPACE();
namespace stereomend {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Writes through raw pointers, so `spans` must already have count + kCoveredMeansSlack entries;
// `size` must be at least 1. With slope 2.5, half 1.25 and no offset or shift, pixel 1 has its
// centre at 3.75 and covers 2.5 to 5: first 2, last 4, weights 0.2, 0.4 and 0.4.
void CoveredSpansRowImpl(double slope, double offset, double shift, double half, int size, int count,
                         AxisSpans& spans) {
    const hn::ScalableTag<double> dd;
    const hn::Rebind<std::int32_t, decltype(dd)> di;
    const hn::Rebind<float, decltype(dd)> df;
    using Doubles = hn::Vec<decltype(dd)>;
    const Doubles zero = hn::Zero(dd), one = hn::Set(dd, 1.0), end = hn::Set(dd, size), lastPixel = hn::Set(dd, size - 1);
    const auto clamped = [&](Doubles value, Doubles most) { return hn::Min(hn::Max(value, zero), most); };
    // The entries past `count` too, as far as whole vectors reach inside
    // the slack: CoveredMeansRow reads its last vector whole.
    const int lanes = static_cast<int>(hn::Lanes(dd));
    for (int i = 0; i + lanes <= count + kCoveredMeansSlack; i += lanes) {
        const Doubles u = hn::Add(hn::Iota(dd, i), hn::Set(dd, 0.5));
        const Doubles centre = hn::Add(hn::Add(hn::Mul(hn::Set(dd, slope), u), hn::Set(dd, offset)), hn::Set(dd, shift));
        const Doubles low = hn::Sub(centre, hn::Set(dd, half)), high = hn::Add(centre, hn::Set(dd, half));
        const Doubles cutLow = clamped(low, end), cutHigh = clamped(high, end);
        // An interval beyond the picture has both ends cut to the same edge, which leaves no
        // length to divide by.
        const auto outside = hn::Lt(hn::Sub(cutHigh, cutLow), hn::Set(dd, 1e-9));
        // Whole numbers in doubles: truncation is the floor for these
        // values, which are not negative.
        const Doubles whole = hn::Trunc(cutHigh);
        // A low end cut to `size` would give a pixel one past the last, hence the limit.
        Doubles first = hn::Min(hn::Trunc(cutLow), lastPixel);
        // The ceiling of the high end less one: 7.3 gives pixel 7, but 7.0 gives 6, as the
        // interval only touches pixel 7. It is held to at least `first`, so a count is at least 1.
        Doubles last = hn::Min(hn::Max(first, hn::Sub(hn::IfThenElse(hn::Lt(whole, cutHigh), hn::Add(whole, one), whole), one)),
                               lastPixel);
        // A low end of -3 takes pixel 0, and one past the picture takes the last.
        first = hn::IfThenElse(outside, clamped(hn::Floor(low), lastPixel), first);
        last = hn::IfThenElse(outside, first, last);
        const auto alone = hn::Eq(first, last);
        // May divide by 0 for an outside interval. That does no harm: its first and last are
        // equal, so the weights below come out as 1, 0 and 0.
        const Doubles perLength = hn::Div(one, hn::Sub(cutHigh, cutLow));
        const Doubles firstWeight = hn::IfThenElse(alone, one, hn::Mul(hn::Sub(hn::Add(first, one), cutLow), perLength));
        const Doubles innerWeight = hn::IfThenZeroElse(alone, perLength);
        const Doubles lastWeight = hn::IfThenZeroElse(alone, hn::Mul(hn::Sub(cutHigh, last), perLength));
        hn::StoreU(hn::DemoteTo(di, first), di, spans.first.data() + i);
        hn::StoreU(hn::DemoteTo(di, hn::Add(hn::Sub(last, first), one)), di, spans.count.data() + i);
        hn::StoreU(hn::DemoteTo(df, firstWeight), df, spans.firstWeight.data() + i);
        hn::StoreU(hn::DemoteTo(df, innerWeight), df, spans.innerWeight.data() + i);
        hn::StoreU(hn::DemoteTo(df, lastWeight), df, spans.lastWeight.data() + i);
    }
}

void CoveredMeansRowImpl(const RasterView& left, const AxisSpans& across, const AxisSpans& down, int count,
                         PixelWord* out) {
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::RebindToUnsigned<decltype(df)> du;
    using Floats = hn::Vec<decltype(df)>;
    using Ints = hn::Vec<decltype(di)>;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(left.row0);
    // In pixels, and possibly negative; the cast keeps its value only where CoveredMeansReach
    // holds.
    const Ints stride = hn::Set(di, static_cast<std::int32_t>(left.rowStride));
    const Ints one = hn::Set(di, 1), byte = hn::Set(di, 0xFF);
    const Floats zero = hn::Zero(df);

    struct Channels {
        Floats red, green, blue;
    };
    const auto channelsOf = [&](Ints words) {
        return Channels{hn::ConvertTo(df, hn::And(hn::ShiftRight<16>(words), byte)),
                        hn::ConvertTo(df, hn::And(hn::ShiftRight<8>(words), byte)),
                        hn::ConvertTo(df, hn::And(words, byte))};
    };
    const auto pixelsAt = [&](Ints offsets) { return hn::BitCast(di, hn::GatherIndex(du, pixels, offsets)); };

    HWY_ALIGN PixelWord lastWords[hn::MaxLanes(du)];
    // The last vector may overhang `count`; the slack in the spans makes its loads valid.
    for (int x = 0; x < count; x += lanes) {
        const Ints firstX = hn::LoadU(di, across.first.data() + x), countX = hn::LoadU(di, across.count.data() + x);
        const Floats firstWeightX = hn::LoadU(df, across.firstWeight.data() + x);
        const Floats innerWeightX = hn::LoadU(df, across.innerWeight.data() + x);
        const Floats lastWeightX = hn::LoadU(df, across.lastWeight.data() + x);
        const Ints firstY = hn::LoadU(di, down.first.data() + x), countY = hn::LoadU(di, down.count.data() + x);
        const Floats firstWeightY = hn::LoadU(df, down.firstWeight.data() + x);
        const Floats innerWeightY = hn::LoadU(df, down.innerWeight.data() + x);
        const Floats lastWeightY = hn::LoadU(df, down.lastWeight.data() + x);
        const Ints lastX = hn::Sub(hn::Add(firstX, countX), one);
        const Ints lastY = hn::Sub(hn::Add(firstY, countY), one);
        // The widest and tallest spans in the vector set the loop lengths for all its lanes; the
        // narrower ones add zeros once their own pixels run out.
        const int mostX = hn::GetLane(hn::MaxOfLanes(di, countX));
        const int mostY = hn::GetLane(hn::MaxOfLanes(di, countY));

        Floats red = zero, green = zero, blue = zero;
        for (int k = 0; k < mostY; ++k) {
            // Lanes with fewer rows read their last row again and add it
            // times 0, which leaves their sums as they were.
            const Ints kth = hn::Set(di, k);
            const Ints rowStart = hn::Mul(hn::Min(hn::Add(firstY, kth), lastY), stride);
            // In a span one pixel wide this and the last pixel are the same one; its last weight
            // is 0, so it counts once.
            const Channels firstPixel = channelsOf(pixelsAt(hn::Add(rowStart, firstX)));
            const Channels lastPixel = channelsOf(pixelsAt(hn::Add(rowStart, lastX)));
            // Integer sums are exact, so the inner pixels meet no rounding before the single
            // conversion in rowSum.
            Ints innerRed = hn::Zero(di), innerGreen = innerRed, innerBlue = innerRed;
            for (int m = 1; m + 1 < mostX; ++m) {
                const Ints column = hn::Add(firstX, hn::Set(di, m));
                const auto inner = hn::Lt(column, lastX);
                // The gather reads for every lane, masked or not, so the column is held to the
                // lane's last pixel. Where one lane covers 10 to 14 and another 20 to 22, the
                // second adds 21, then zeros.
                const Ints words = hn::IfThenElseZero(inner, pixelsAt(hn::Add(rowStart, hn::Min(column, lastX))));
                innerRed = hn::Add(innerRed, hn::And(hn::ShiftRight<16>(words), byte));
                innerGreen = hn::Add(innerGreen, hn::And(hn::ShiftRight<8>(words), byte));
                innerBlue = hn::Add(innerBlue, hn::And(words, byte));
            }
            // The order of these additions fixes how the floats round; changing it or fusing them
            // could change the bytes.
            const auto rowSum = [&](Floats first, Ints inner, Floats last) {
                Floats sum = hn::Mul(firstWeightX, first);
                sum = hn::Add(sum, hn::Mul(innerWeightX, hn::ConvertTo(df, inner)));
                return hn::Add(sum, hn::Mul(lastWeightX, last));
            };
            // The test for the first row must come before that for the last: in a span one row
            // tall both hold, and the last weight there is 0, which would turn the pixel black.
            const Floats weightY = hn::IfThenElse(
                hn::RebindMask(df, hn::Eq(kth, hn::Zero(di))), firstWeightY,
                hn::IfThenElse(hn::RebindMask(df, hn::Eq(kth, hn::Sub(countY, one))), lastWeightY,
                               hn::IfThenElseZero(hn::RebindMask(df, hn::Lt(kth, countY)), innerWeightY)));
            red = hn::Add(red, hn::Mul(weightY, rowSum(firstPixel.red, innerRed, lastPixel.red)));
            green = hn::Add(green, hn::Mul(weightY, rowSum(firstPixel.green, innerGreen, lastPixel.green)));
            blue = hn::Add(blue, hn::Mul(weightY, rowSum(firstPixel.blue, innerBlue, lastPixel.blue)));
        }
        // Rounded by truncation after adding a half: every sum is at least 0.
        const auto rounded = [&](Floats value) {
            // Float rounding can carry a white sum slightly over 255, so the result is held to a
            // byte; otherwise it would spill into the next channel. 254.6 becomes 255.1 and then
            // 255.
            const Ints whole = hn::ConvertTo(di, hn::Min(hn::Add(value, hn::Set(df, 0.5f)), hn::Set(df, 256.0f)));
            return hn::Min(hn::Max(whole, hn::Zero(di)), byte);
        };
        // The top byte is left 0; nothing of the left picture's top byte is carried over.
        const auto words = hn::BitCast(
            du, hn::Or(hn::Or(hn::ShiftLeft<16>(rounded(red)), hn::ShiftLeft<8>(rounded(green))), rounded(blue)));
        if (x + lanes <= count) {
            hn::StoreU(words, du, out + x);
        } else {
            // A whole store would write past the end of `out`. With 8 lanes and a count of 10, the
            // second vector goes through the buffer and 2 words are copied.
            hn::Store(words, du, lastWords);
            std::copy(lastWords, lastWords + (count - x), out + x);
        }
    }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace stereomend
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace stereomend {

HWY_EXPORT(CoveredSpansRowImpl);
HWY_EXPORT(CoveredMeansRowImpl);

bool CoveredMeansReach(const RasterView& left) {
    // The stride's size matters, not its sign, as offsets from row0 may run either way.
    const std::ptrdiff_t rowStride = left.rowStride < 0 ? -left.rowStride : left.rowStride;
    // Equivalent to (stride + width) * height staying within 32 bits, but arranged as a division
    // so that the test itself does not overflow. A height of 0 is taken as 1 to avoid dividing by
    // it.
    return rowStride <= std::numeric_limits<std::int32_t>::max() / std::max(left.height, 1) - left.width;
}

void CoveredSpansRow(double slope, double offset, double shift, double half, int size, int count,
                     AxisSpans& spans) {
    // Has to come before the call, which stores through the vectors' data without checking their
    // size.
    spans.Resize(count + kCoveredMeansSlack);
    HWY_DYNAMIC_DISPATCH(CoveredSpansRowImpl)(slope, offset, shift, half, size, count, spans);
}

void CoveredMeansRow(const RasterView& left, const AxisSpans& across, const AxisSpans& down, int count,
                     PixelWord* out) {
    HWY_DYNAMIC_DISPATCH(CoveredMeansRowImpl)(left, across, down, count, out);
}

}  // namespace stereomend
#endif
