#include "AnaglyphPlacement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CoveredMeans.h"
#include "HalvedRed.h"
#include "KthLargest.h"
#include "LargePageAllocator.h"
#include "OrderedBandRunner.h"

namespace stereomend {

double AnaglyphPlacement::LeftX(double u, double v) const {
    return scale * (std::cos(angle) * u - std::sin(angle) * v) + shiftX;
}

double AnaglyphPlacement::LeftY(double u, double v) const {
    return scale * (std::sin(angle) * u + std::cos(angle) * v) + shiftY;
}

double CornersApart(const AnaglyphPlacement& a, const AnaglyphPlacement& b, int width, int height) {
    double most = 0;
    for (const auto& [u, v] : {std::pair{0.0, 0.0}, {double(width), 0.0}, {0.0, double(height)},
                               {double(width), double(height)}})
        most = std::max(most, std::hypot(a.LeftX(u, v) - b.LeftX(u, v), a.LeftY(u, v) - b.LeftY(u, v)));
    return most;
}

namespace {

// Large pages whose values are not zeroed first: every plane below is
// written wholly before it is read, and zeroing a 12 MB level cost as much
// as halving the picture into it.
template <class T>
struct UnfilledLargePages : LargePageAllocator<T> {
    template <class U>
    struct rebind {
        using other = UnfilledLargePages<U>;
    };
    UnfilledLargePages() = default;
    template <class U>
    UnfilledLargePages(const UnfilledLargePages<U>&) noexcept {}
    template <class U>
    void construct(U* value) noexcept {
        ::new (static_cast<void*>(value)) U;
    }
};

using PlaneValues = std::vector<float, UnfilledLargePages<float>>;

// A picture of one channel in floating point: the red, or the red predicted.
struct Plane {
    int width = 0;
    int height = 0;
    PlaneValues values;  // a level of a 12-megapixel picture takes 12 MB
    // How many values from the start of `values`' memory a plane has held
    // (PlaneStore): pages the system has already handed over.
    std::size_t touched = 0;

    Plane() = default;
    Plane(int w, int h, PlaneValues&& storage, std::size_t touchedBefore)
        : width(w), height(h), values(std::move(storage)) {
        values.clear();
        values.resize(static_cast<std::size_t>(w) * h);
        touched = std::max(touchedBefore, values.size());
    }
    float* Row(int y) { return values.data() + static_cast<std::ptrdiff_t>(y) * width; }
    const float* Row(int y) const { return values.data() + static_cast<std::ptrdiff_t>(y) * width; }
    float At(int x, int y) const { return Row(y)[x]; }
};

// The memory of one search's planes, given back once a plane is done with
// and taken again by a later one: most planes of the fit are done with
// before the next is made, and every page fresh from the system costs its
// zeroing when it is first written (on a virtual machine, a large share of
// the search). Memory in large pages is asked for with some room (pages
// never written cost nothing), so that a later, larger plane writes into the
// pages an earlier one was handed and few fresh ones: the fit's last levels
// make, one after the other, the anaglyph's red and the left picture's
// reduced to a slightly larger size.
class PlaneStore {
public:
    // Memory in large pages is asked for with room for at least `room`
    // values.
    explicit PlaneStore(std::size_t room) : room_(room) {}

    Plane Take(int width, int height) {
        const std::size_t count = static_cast<std::size_t>(width) * height;
        // Of the spare memory of the same kind (in large pages or not) that
        // holds `count` values, the least touched that needs no fresh page,
        // otherwise the most touched.
        auto best = spare_.end();
        const auto ready = [&](const Spare& spare) { return TouchedPages(spare.touched) >= count; };
        for (auto it = spare_.begin(); it != spare_.end(); ++it) {
            if (it->values.capacity() < count || InLargePages(it->values.capacity()) != InLargePages(count) ||
                (!ready(*it) && !InLargePages(count)))
                continue;
            if (best == spare_.end() || (ready(*it) && !ready(*best)) ||
                (ready(*it) == ready(*best) && (ready(*it) ? it->touched < best->touched : it->touched > best->touched)))
                best = it;
        }
        PlaneValues values;
        std::size_t touched = 0;
        if (best != spare_.end()) {
            values = std::move(best->values);
            touched = best->touched;
            spare_.erase(best);
        } else {
            values.reserve(InLargePages(count) ? WholePages(std::max(count, room_)) : count);
        }
        return Plane(width, height, std::move(values), touched);
    }

    void GiveBack(Plane&& plane) {
        if (plane.values.capacity() > 0)
            spare_.push_back({std::move(plane.values), plane.touched});
        plane = Plane();
    }

private:
    struct Spare {
        PlaneValues values;
        std::size_t touched;
    };

    using Pages = LargePageAllocator<float>;
    static constexpr std::size_t kPerPage = Pages::kPageBytes / sizeof(float);

    static bool InLargePages(std::size_t count) { return count * sizeof(float) >= Pages::kLeastBytes; }
    // `count` values rounded up to whole large pages.
    static std::size_t WholePages(std::size_t count) { return (count + kPerPage - 1) / kPerPage * kPerPage; }
    // The values that memory `touched` values into already has pages for.
    static std::size_t TouchedPages(std::size_t touched) {
        return InLargePages(touched) ? WholePages(touched) : touched;
    }

    std::size_t room_;
    std::vector<Spare> spare_;
};

// Keys' cubic (a = -0.5) at distance t.
double Cubic(double t) {
    t = std::abs(t);
    if (t < 1)
        return (1.5 * t - 2.5) * t * t + 1;
    if (t < 2)
        return ((-0.5 * t + 2.5) * t - 4) * t + 2;
    return 0;
}

PixelWord PackRounded(float red, float green, float blue) {
    // Rounding by truncation: where value + 0.5 is negative, truncation and
    // the floor differ, but both end at 0.
    const auto channel = [](float value) {
        return static_cast<PixelWord>(std::clamp(static_cast<int>(std::min(value + 0.5f, 256.0f)), 0, 255));
    };
    return channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// Weighted sums of pixels' red, green and blue: in the lanes of one register
// where the processor has them (every x86-64 processor does).
class ChannelSums {
public:
#if defined(__SSE2__)
    void Add(float weight, PixelWord pixel) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(pixel));
        const __m128 channels = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
        sums_ = _mm_add_ps(sums_, _mm_mul_ps(_mm_set1_ps(weight), channels));
    }
    void Add(float weight, const ChannelSums& other) {
        sums_ = _mm_add_ps(sums_, _mm_mul_ps(_mm_set1_ps(weight), other.sums_));
    }
    // `count` pixels of one weight, at most 257 of them: their channels add
    // up in 16 bits first.
    void AddRun(float weight, const PixelWord* pixels, int count) {
        const __m128i zero = _mm_setzero_si128();
        __m128i total = zero;
        for (int m = 0; m < count; ++m)
            total = _mm_add_epi16(total, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(pixels[m])), zero));
        const __m128 channels = _mm_cvtepi32_ps(_mm_unpacklo_epi16(total, zero));
        sums_ = _mm_add_ps(sums_, _mm_mul_ps(_mm_set1_ps(weight), channels));
    }
    // Red, green, blue.
    std::array<float, 3> Sums() const {
        alignas(16) std::array<float, 4> lanes;  // blue, green, red, unused
        _mm_store_ps(lanes.data(), sums_);
        return {lanes[2], lanes[1], lanes[0]};
    }

private:
    __m128 sums_ = _mm_setzero_ps();
#else
    void Add(float weight, PixelWord pixel) {
        red_ += weight * Red(pixel);
        green_ += weight * Green(pixel);
        blue_ += weight * Blue(pixel);
    }
    void Add(float weight, const ChannelSums& other) {
        red_ += weight * other.red_;
        green_ += weight * other.green_;
        blue_ += weight * other.blue_;
    }
    void AddRun(float weight, const PixelWord* pixels, int count) {
        int red = 0, green = 0, blue = 0;
        for (int m = 0; m < count; ++m) {
            red += Red(pixels[m]);
            green += Green(pixels[m]);
            blue += Blue(pixels[m]);
        }
        red_ += weight * red;
        green_ += weight * green;
        blue_ += weight * blue;
    }
    std::array<float, 3> Sums() const { return {red_, green_, blue_}; }

private:
    float red_ = 0, green_ = 0, blue_ = 0;
#endif
};

// The most left pixels a pixel of the anaglyph's grid covers along each axis.
constexpr int kMostTaps = 16;

// The left pixels along one axis that make a pixel of the anaglyph's grid,
// with weights summing to 1.
// The left pixels [low, high) covers along one axis, cut to the picture,
// weighed by the length covered so that the weights sum to 1: the first and
// the last pixel partly, those between wholly. An interval wholly outside
// takes the nearest pixel.
struct CoveredSpan {
    int first = 0;
    int count = 1;
    float firstWeight = 1, innerWeight = 0, lastWeight = 0;

    CoveredSpan(double low, double high, int size) {
        const double cutLow = std::clamp(low, 0.0, double(size)), cutHigh = std::clamp(high, 0.0, double(size));
        if (cutHigh - cutLow < 1e-9) {
            first = std::clamp(static_cast<int>(std::floor(low)), 0, size - 1);
            return;
        }
        first = std::min(static_cast<int>(cutLow), size - 1);
        // The ceiling of cutHigh (not negative): a call on processors
        // without SSE4.1.
        const int whole = static_cast<int>(cutHigh);
        const int last = std::min(std::max(first, whole + (whole < cutHigh) - 1), size - 1);
        count = last - first + 1;
        if (count == 1)
            return;
        const double perLength = 1 / (cutHigh - cutLow);
        firstWeight = static_cast<float>((first + 1 - cutLow) * perLength);
        innerWeight = static_cast<float>(perLength);
        lastWeight = static_cast<float>((cutHigh - last) * perLength);
    }

    float Weight(int k) const { return k == 0 ? firstWeight : k == count - 1 ? lastWeight : innerWeight; }

    // The weighted sum of a row's pixels from `first` on.
    ChannelSums Sum(const PixelWord* pixels) const {
        ChannelSums sums;
        sums.Add(firstWeight, pixels[0]);
        if (count > 1) {
            sums.AddRun(innerWeight, pixels + 1, count - 2);
            sums.Add(lastWeight, pixels[count - 1]);
        }
        return sums;
    }
};

// Keys' cubic around `centre` (pixel centres at whole numbers) along one
// axis, pixels past the edge repeating the edge's, the weights summing to 1.
struct CubicTaps {
    int count = 0;
    std::array<int, 4> indices;
    std::array<float, 4> weights;

    CubicTaps(double centre, int size) {
        const int base = static_cast<int>(std::floor(centre));
        double total = 0;
        std::array<double, 4> cubic;
        for (int m = -1; m <= 2; ++m) {
            const double weight = Cubic(centre - (base + m));
            if (weight == 0)
                continue;
            indices[count] = std::clamp(base + m, 0, size - 1);
            cubic[count++] = weight;
            total += weight;
        }
        for (int k = 0; k < count; ++k)
            weights[k] = static_cast<float>(cubic[k] / total);
    }
};

// The left picture seen on the anaglyph's grid (ResampleLeftOntoAnaglyph):
// each pixel of the grid the mean over its square when the anaglyph is the
// smaller, otherwise the bicubic interpolation at its centre. The square's
// sides stay along the axes: the turn is at most 2 degrees.
class GridSampler {
public:
    GridSampler(const RasterView& left, const AnaglyphPlacement& placement)
        : left_(left), placement_(placement), averaging_(placement.scale > 1),
          across_(placement.scale * std::cos(placement.angle)), down_(placement.scale * std::sin(placement.angle)),
          half_(0.5 * std::min(placement.scale, kMostTaps - 1.0)) {}

    // About how many left pixels make one pixel of the grid.
    int TapsPerPixel() const {
        const int side = averaging_ ? static_cast<int>(std::ceil(2 * half_)) + 1 : 4;
        return side * side;
    }

    // Whether a row can be made at once by CoveredMeansRow (the mean over
    // the square), which gives the same words as Mean.
    bool RowsAtOnce() const { return averaging_ && CoveredMeansReach(left_); }

    // Grid row j, `width` pixels, when RowsAtOnce; `across` and `down` are
    // working space.
    void MeansRow(int j, int width, AxisSpans& across, AxisSpans& down, PixelWord* out) const {
        // The centres as Centre places them: a - b is a + (-b).
        const double v = j + 0.5;
        CoveredSpansRow(across_, -(down_ * v), placement_.shiftX, half_, left_.width, width, across);
        CoveredSpansRow(down_, across_ * v, placement_.shiftY, half_, left_.height, width, down);
        CoveredMeansRow(left_, across, down, width, out);
    }

    // Grid pixel (i, j)'s red, green and blue.
    std::array<float, 3> Mean(int i, int j) const {
        const auto [x, y] = Centre(i, j);
        ChannelSums sums;
        if (averaging_) {
            const CoveredSpan spanX(x - half_, x + half_, left_.width);
            const CoveredSpan spanY(y - half_, y + half_, left_.height);
            for (int k = 0; k < spanY.count; ++k)
                sums.Add(spanY.Weight(k), spanX.Sum(left_.Row(spanY.first + k) + spanX.first));
        } else {
            const CubicTaps tapsX(x - 0.5, left_.width);
            const CubicTaps tapsY(y - 0.5, left_.height);
            for (int k = 0; k < tapsY.count; ++k) {
                const PixelWord* row = left_.Row(tapsY.indices[k]);
                ChannelSums rowSums;
                for (int m = 0; m < tapsX.count; ++m)
                    rowSums.Add(tapsX.weights[m], row[tapsX.indices[m]]);
                sums.Add(tapsY.weights[k], rowSums);
            }
        }
        return sums.Sums();
    }

private:
    // Where grid pixel (i, j)'s centre lies in the left picture.
    std::pair<double, double> Centre(int i, int j) const {
        const double u = i + 0.5, v = j + 0.5;
        return {across_ * u - down_ * v + placement_.shiftX, down_ * u + across_ * v + placement_.shiftY};
    }

    RasterView left_;
    AnaglyphPlacement placement_;
    bool averaging_;
    double across_, down_, half_;
};

// The weights with which output pixel i of an area reduction takes the
// source pixels its interval [i * factor, (i + 1) * factor) covers, in
// proportion to the length covered, summing to 1.
struct AreaTaps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // `stride` per output pixel
    int stride = 0;
    int mostCount = 0;  // of any output pixel
};

AreaTaps AreaTapsFor(int outSize, int sourceSize, double factor) {
    AreaTaps taps;
    taps.stride = static_cast<int>(std::ceil(factor)) + 2;
    taps.first.resize(outSize);
    taps.count.resize(outSize);
    taps.weights.assign(static_cast<std::size_t>(outSize) * taps.stride, 0.0f);
    for (int i = 0; i < outSize; ++i) {
        const double low = std::clamp(i * factor, 0.0, double(sourceSize));
        const double high = std::clamp((i + 1) * factor, 0.0, double(sourceSize));
        const int first = std::min(static_cast<int>(std::floor(low)), sourceSize - 1);
        const int last = std::max(first, std::min(static_cast<int>(std::ceil(high)) - 1, sourceSize - 1));
        const int count = std::min(last - first + 1, taps.stride);
        double total = 0;
        for (int k = 0; k < count; ++k) {
            const double covered = std::min(high, first + k + 1.0) - std::max(low, double(first + k));
            taps.weights[static_cast<std::size_t>(i) * taps.stride + k] = static_cast<float>(std::max(covered, 0.0));
            total += std::max(covered, 0.0);
        }
        for (int k = 0; k < count; ++k) {
            float& weight = taps.weights[static_cast<std::size_t>(i) * taps.stride + k];
            weight = total > 0 ? static_cast<float>(weight / total) : (k == 0 ? 1.0f : 0.0f);
        }
        taps.first[i] = first;
        taps.count[i] = count;
        taps.mostCount = std::max(taps.mostCount, count);
    }
    return taps;
}

// A source row narrowed to the output's width by `across`: each output pixel
// the sum of its taps' weighted pixels, in order. Where the first `Taps` of a
// pixel's taps (as many as any pixel has) lie inside the row they are summed
// without a test of its count: the taps past the count weigh 0, and adding 0
// times a pixel leaves a sum as it was. Gives the first output pixel left to
// do.
template <int Taps>
int NarrowWholeTaps(const AreaTaps& across, const float* source, int sourceWidth, int x, int end, float* out) {
    for (; x < end && across.first[x] + Taps <= sourceWidth; ++x) {
        const float* weights = &across.weights[static_cast<std::size_t>(x) * across.stride];
        const float* pixels = source + across.first[x];
        float sum = 0;
        for (int m = 0; m < Taps; ++m)
            sum += weights[m] * pixels[m];
        out[x] = sum;
    }
    return x;
}

// Output pixels [first, end) of a narrowed row; `out` points at pixel 0.
void NarrowRow(const AreaTaps& across, const float* source, int sourceWidth, int first, int end, float* out) {
    // A factor of at most 2 (every reduction from the halved copies) has at
    // most 3 taps a pixel.
    int x = across.mostCount == 3   ? NarrowWholeTaps<3>(across, source, sourceWidth, first, end, out)
            : across.mostCount == 2 ? NarrowWholeTaps<2>(across, source, sourceWidth, first, end, out)
            : across.mostCount == 1 ? NarrowWholeTaps<1>(across, source, sourceWidth, first, end, out)
                                    : first;
    for (; x < end; ++x) {
        const float* weights = &across.weights[static_cast<std::size_t>(x) * across.stride];
        const float* pixels = source + across.first[x];
        float sum = 0;
        for (int m = 0; m < across.count[x]; ++m)
            sum += weights[m] * pixels[m];
        out[x] = sum;
    }
}

// The size of a sourceWidth x sourceHeight picture reduced by `factor`.
std::pair<int, int> AreaReducedSize(int sourceWidth, int sourceHeight, double factor) {
    return {std::max(1, static_cast<int>(sourceWidth / factor)), std::max(1, static_cast<int>(sourceHeight / factor))};
}

// Pixels [x0, x1) x [y0, y1) of a picture.
struct PixelRectangle {
    int x0, y0, x1, y1;
};

// Reduces a sourceWidth x sourceHeight picture by `factor` source pixels per
// output pixel in both directions, averaging the area each output pixel
// covers; gives the rectangle `window` of the reduced picture, or all of it.
// `readRow(y, buffer)` gives source row y: in `buffer`, which holds a row,
// or where it already lies. Each output pixel is the weighted sum over its
// columns of the weighted sums over its rows. The output's rows are shared
// out in bands over the processors; each pixel is the same sum in the same
// order on any number of them, and whether or not the rest of the picture
// is made.
template <typename ReadRow>
Plane AreaReduce(PlaneStore& store, int sourceWidth, int sourceHeight, double factor, const ReadRow& readRow,
                 const std::optional<PixelRectangle>& window = std::nullopt) {
    const auto [width, height] = AreaReducedSize(sourceWidth, sourceHeight, factor);
    const PixelRectangle made = window.value_or(PixelRectangle{0, 0, width, height});
    const AreaTaps across = AreaTapsFor(width, sourceWidth, factor);
    const AreaTaps down = AreaTapsFor(height, sourceHeight, factor);
    Plane reduced = store.Take(std::max(0, made.x1 - made.x0), std::max(0, made.y1 - made.y0));
    if (reduced.width == 0 || reduced.height == 0)
        return reduced;
    const int sourceRowsPerRow = static_cast<int>(std::ceil(factor)) + 1;
    const int sourcePixelsPerRow = static_cast<int>(std::min<double>(sourceWidth, std::ceil(reduced.width * factor) + 2));
    // The source columns that the window's pixels read.
    const int firstColumn = across.first[made.x0];
    const int endColumn = std::min(sourceWidth, across.first[made.x1 - 1] + across.mostCount);
    ForBandsOfRows(made.y0, made.y1 - 1, sourceRowsPerRow * sourcePixelsPerRow, 0, [&](int firstRow, int lastRow) {
        // An output row's source rows are mixed into one first, along whole
        // rows (in vectors), and only that one is narrowed. Source rows as
        // read are kept, each in the slot of its number modulo the slots'
        // count, one more than an output row reads: the next output row may
        // read the last of them again.
        const int slots = down.mostCount + 1;
        std::vector<float> buffers(static_cast<std::size_t>(slots) * sourceWidth);
        std::vector<const float*> rows(slots);
        std::vector<int> held(slots, -1);
        std::vector<float> mixed(sourceWidth);
        for (int y = firstRow; y <= lastRow; ++y) {
            for (int k = 0; k < down.count[y]; ++k) {
                const int sy = down.first[y] + k;
                const int slot = sy % slots;
                if (held[slot] != sy) {
                    rows[slot] = readRow(sy, &buffers[static_cast<std::size_t>(slot) * sourceWidth]);
                    held[slot] = sy;
                }
                const float* row = rows[slot];
                const float weight = down.weights[static_cast<std::size_t>(y) * down.stride + k];
                if (k == 0)
                    for (int x = firstColumn; x < endColumn; ++x)
                        mixed[x] = weight * row[x];
                else
                    for (int x = firstColumn; x < endColumn; ++x)
                        mixed[x] += weight * row[x];
            }
            NarrowRow(across, mixed.data(), sourceWidth, made.x0, made.x1, reduced.Row(y - made.y0) - made.x0);
        }
    });
    return reduced;
}

// Two rows of a plane `width` wide (at least 2) halved: out[x] the mean of
// the 2 x 2 pixels at columns 2x and 2x + 1.
void HalvedRow(const float* top, const float* bottom, int width, float* out) {
    for (int x = 0; x < width / 2; ++x)
        out[x] = 0.25f * (top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1]);
}

Plane HalveSize(PlaneStore& store, const Plane& plane) {
    Plane half = store.Take(std::max(1, plane.width / 2), std::max(1, plane.height / 2));
    ForBandsOfRows(0, half.height - 1, 2 * plane.width, 0, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y <= lastRow; ++y) {
            const float* top = plane.Row(std::min(2 * y, plane.height - 1));
            const float* bottom = plane.Row(std::min(2 * y + 1, plane.height - 1));
            float* out = half.Row(y);
            if (plane.width == 1) {
                out[0] = 0.25f * (top[0] + top[0] + bottom[0] + bottom[0]);
                continue;
            }
            HalvedRow(top, bottom, plane.width, out);
        }
    });
    return half;
}

// A picture's red as the anaglyph's kind predicts it (for the left picture)
// or as it is (for the anaglyph), at any reduction, from a pyramid of halved
// copies so that a strong reduction reads few pixels.
class RedPyramid {
public:
    RedPyramid(const RasterView& picture, const std::array<float, 3>& weights, PlaneStore& store)
        : picture_(picture), weights_(weights), store_(store) {}

    int Width() const { return picture_.width; }
    int Height() const { return picture_.height; }
    const RasterView& Picture() const { return picture_; }
    PlaneStore& Store() { return store_; }

    // The predicted red of another picture, of `red`'s size.
    void Predicted(const RasterView& picture, Plane& red) const {
        for (int y = 0; y < red.height; ++y)
            ReadPredicted(picture.Row(y), red.width, red.Row(y));
    }

    // The picture reduced by `factor` (at least 1) original pixels per
    // pixel: the rectangle `window` of it, or all of it.
    Plane Reduced(double factor, const std::optional<PixelRectangle>& window = std::nullopt) {
        const int level = LevelFor(factor);
        if (factor == 1 && !window) {
            // The reduction by 1 takes each pixel as it is.
            Plane same = store_.Take(picture_.width, picture_.height);
            ForBandsOfRows(0, same.height - 1, same.width, 0, [&](int firstRow, int lastRow) {
                for (int y = firstRow; y <= lastRow; ++y)
                    ReadPredictedRow(y, same.Row(y));
            });
            return same;
        }
        if (level == 0) {
            return AreaReduce(
                store_, picture_.width, picture_.height, factor,
                [&](int y, float* row) {
                    ReadPredictedRow(y, row);
                    return static_cast<const float*>(row);
                },
                window);
        }
        const double rest = factor / std::ldexp(1.0, level);
        // The halved copies drop an odd last row or column: the reduction
        // still measures from the top-left corner.
        if (level == 1) {
            return AreaReduce(
                store_, picture_.width / 2, picture_.height / 2, rest,
                [&](int y, float* row) {
                    HalvedPredictedRow(picture_.Row(2 * y), picture_.Row(2 * y + 1), picture_.width / 2, weights_,
                                       row);
                    return static_cast<const float*>(row);
                },
                window);
        }
        const Plane& source = Level(level);
        return AreaReduce(
            store_, source.width, source.height, rest, [&](int y, float*) { return source.Row(y); }, window);
    }

    // The size of Reduced(factor) in whole.
    std::pair<int, int> ReducedSize(double factor) const {
        const int level = LevelFor(factor);
        const double rest = factor / std::ldexp(1.0, level);
        return level == 0 ? AreaReducedSize(picture_.width, picture_.height, factor)
                          : AreaReducedSize(picture_.width >> level, picture_.height >> level, rest);
    }

    // The picture seen on a width x height grid placed by `placement`
    // (ResampleLeftOntoAnaglyph), at the pixels of each row j that
    // `markRow(j, marks)` marks (setting marks[i] to 1); the others are 0.
    template <typename MarkRow>
    void OnGrid(const AnaglyphPlacement& placement, const MarkRow& markRow, Plane& red) const {
        const GridSampler sampler(picture_, placement);
        ForBandsOfRows(0, red.height - 1, red.width * sampler.TapsPerPixel() / 4, 0, [&](int firstRow, int lastRow) {
            std::vector<char> marks(red.width);
            for (int j = firstRow; j <= lastRow; ++j) {
                std::fill(marks.begin(), marks.end(), 0);
                markRow(j, marks.data());
                float* out = red.Row(j);
                for (int i = 0; i < red.width; ++i)
                    out[i] = marks[i] ? PredictedRed(sampler.Mean(i, j)) : 0.0f;
            }
        });
    }

private:
    // The halved copy a reduction by `factor` starts from (0: the picture).
    int LevelFor(double factor) const {
        int level = 0;
        while (level < 20 && std::ldexp(1.0, level + 1) <= factor + 1e-9 && (picture_.width >> (level + 1)) >= 8 &&
               (picture_.height >> (level + 1)) >= 8)
            ++level;
        return level;
    }

    // The copy halved `level` times, from 2 on: the copy halved once, as
    // large as a quarter of the picture, is not kept but made again, a row
    // at a time, by the reductions that start from it (one, mostly), as
    // cheaply as its fresh memory would cost.
    const Plane& Level(int level) {
        if (levels_.empty())
            levels_.push_back(QuarteredPredicted());
        while (static_cast<int>(levels_.size()) < level - 1)
            levels_.push_back(HalveSize(store_, levels_.back()));
        return levels_[level - 2];
    }

    // The predicted red halved twice, as HalveSize would halve the copy
    // halved once, whose rows are made on the way. This reads every pixel of
    // the picture, so it runs on all processors.
    Plane QuarteredPredicted() {
        const int halfWidth = picture_.width / 2;
        Plane quarter = store_.Take(halfWidth / 2, picture_.height / 4);
        ForBandsOfRows(0, quarter.height - 1, 4 * picture_.width, 0, [&](int firstRow, int lastRow) {
            std::vector<float> top(halfWidth), bottom(halfWidth);
            for (int y = firstRow; y <= lastRow; ++y) {
                HalvedPredictedRow(picture_.Row(4 * y), picture_.Row(4 * y + 1), halfWidth, weights_, top.data());
                HalvedPredictedRow(picture_.Row(4 * y + 2), picture_.Row(4 * y + 3), halfWidth, weights_,
                                   bottom.data());
                HalvedRow(top.data(), bottom.data(), halfWidth, quarter.Row(y));
            }
        });
        return quarter;
    }

    void ReadPredictedRow(int y, float* row) const { ReadPredicted(picture_.Row(y), picture_.width, row); }

    void ReadPredicted(const PixelWord* pixels, int count, float* row) const {
        // Weights that take the red alone (the anaglyph's, a colour
        // anaglyph's left picture's) predict the red itself.
        if (weights_ == std::array{1.0f, 0.0f, 0.0f}) {
            for (int x = 0; x < count; ++x)
                row[x] = static_cast<float>(Red(pixels[x]));
            return;
        }
        for (int x = 0; x < count; ++x)
            row[x] = PredictedRedOf(pixels[x], weights_);
    }

    float PredictedRed(const std::array<float, 3>& rgb) const { return PredictedRed(rgb[0], rgb[1], rgb[2]); }
    float PredictedRed(float red, float green, float blue) const {
        return std::clamp(weights_[0] * red + weights_[1] * green + weights_[2] * blue, 0.0f, 255.0f);
    }

    RasterView picture_;
    std::array<float, 3> weights_;
    PlaneStore& store_;
    std::vector<Plane> levels_;  // level n halved n times, from 2 on
};

std::array<float, 3> PredictedRedWeights(const AnaglyphMatrices& matrices) {
    std::array<float, 3> weights{};
    for (int c = 0; c < 3; ++c)
        weights[c] = static_cast<float>(matrices.left[0][c] + matrices.right[0][c]);
    return weights;
}

// Sums over rectangles of a plane and of its square.
class RectangleSums {
public:
    explicit RectangleSums(const Plane& plane)
        : width_(plane.width + 1), sums_(static_cast<std::size_t>(width_) * (plane.height + 1)),
          squares_(sums_.size()) {
        for (int y = 0; y < plane.height; ++y) {
            double rowSum = 0, rowSquares = 0;
            for (int x = 0; x < plane.width; ++x) {
                rowSum += plane.At(x, y);
                rowSquares += double(plane.At(x, y)) * plane.At(x, y);
                sums_[Index(x + 1, y + 1)] = sums_[Index(x + 1, y)] + rowSum;
                squares_[Index(x + 1, y + 1)] = squares_[Index(x + 1, y)] + rowSquares;
            }
        }
    }
    // Over [x0, x1) x [y0, y1).
    double Sum(int x0, int y0, int x1, int y1) const { return Over(sums_, x0, y0, x1, y1); }
    double Squares(int x0, int y0, int x1, int y1) const { return Over(squares_, x0, y0, x1, y1); }

private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
    double Over(const std::vector<double>& table, int x0, int y0, int x1, int y1) const {
        return table[Index(x1, y1)] - table[Index(x0, y1)] - table[Index(x1, y0)] + table[Index(x0, y0)];
    }
    int width_;
    std::vector<double> sums_;
    std::vector<double> squares_;
};

float DotProduct(const float* a, const float* b, int count) {
    // Eight partial sums let the compiler use vector registers.
    std::array<float, 8> partial{};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k)
            partial[k] += a[i + k] * b[i + k];
    float sum = 0;
    for (; i < count; ++i)
        sum += a[i] * b[i];
    for (float p : partial)
        sum += p;
    return sum;
}

double Correlation(double n, double sumA, double sumB, double squaresA, double squaresB, double products) {
    const double varianceA = squaresA - sumA * sumA / n;
    const double varianceB = squaresB - sumB * sumB / n;
    // A flat area matches nothing.
    if (varianceA <= 1e-3 * n || varianceB <= 1e-3 * n)
        return -1;
    return (products - sumA * sumB / n) / std::sqrt(varianceA * varianceB);
}

struct Candidate {
    AnaglyphPlacement placement;
    double score = -1;
};

// The least share of a template that must overlap the left picture.
constexpr double kLeastInside = 0.5;

// The anaglyph reduced to a template about `longSide` pixels on its longer
// side (more for a narrow one, so that the shorter side keeps a quarter of
// that), with the sums its correlations need.
struct Template {
    double factor;  // anaglyph pixels per template pixel
    Plane pattern;
    RectangleSums sums;

    Template(RedPyramid& anaglyph, double longSide)
        : factor(std::max(1.0, std::min(std::max(anaglyph.Width(), anaglyph.Height()) / longSide,
                                        std::min(anaglyph.Width(), anaglyph.Height()) / (longSide / 4)))),
          pattern(anaglyph.Reduced(factor)), sums(pattern) {}
};

// The left picture reduced so that a template pixel covers as much of it as
// at `scale`, with its sums: all of it, or only the window that the template
// covers with its corner at the scene pixels `corners`.
struct Scene {
    double factor;  // left pixels per scene pixel
    int width, height;  // of the whole reduced picture
    PixelRectangle window;  // what `picture` holds of it
    Plane picture;
    RectangleSums sums;

    Scene(RedPyramid& left, double scale, const Template& t,
          const std::optional<PixelRectangle>& corners = std::nullopt)
        : factor(scale * t.factor), width(left.ReducedSize(factor).first), height(left.ReducedSize(factor).second),
          window(corners ? Covered(*corners, t) : PixelRectangle{0, 0, width, height}),
          picture(left.Reduced(factor, window)), sums(picture) {}

private:
    PixelRectangle Covered(const PixelRectangle& corners, const Template& t) const {
        return {std::clamp(corners.x0, 0, width), std::clamp(corners.y0, 0, height),
                std::clamp(corners.x1 - 1 + t.pattern.width, 0, width),
                std::clamp(corners.y1 - 1 + t.pattern.height, 0, height)};
    }
};

// The correlation of the template placed with its corner at scene pixel
// (dx, dy), over the pixels inside the scene; -1 with less than half inside
// or on a flat patch.
// Of the template placed with its corner at scene pixel (dx, dy), the
// pixels [x0, x1) x [y0, y1) of it that lie inside the scene, or none (x1 <=
// x0) with less than half inside.
PixelRectangle InsideOfScene(const Template& t, const Scene& scene, int dx, int dy) {
    const Plane& pattern = t.pattern;
    const PixelRectangle inside{std::max(0, -dx), std::max(0, -dy), std::min(pattern.width, scene.width - dx),
                                std::min(pattern.height, scene.height - dy)};
    const double n = double(inside.x1 - inside.x0) * (inside.y1 - inside.y0);
    if (inside.x1 <= inside.x0 || inside.y1 <= inside.y0 || n < kLeastInside * pattern.width * pattern.height)
        return {0, 0, 0, 0};
    return inside;
}

// The correlation over `inside` (InsideOfScene) given the sum of its
// products.
double CorrelationOver(const Template& t, const Scene& scene, int dx, int dy, const PixelRectangle& inside,
                       double products) {
    const auto [x0, y0, x1, y1] = inside;
    const int sx = dx - scene.window.x0, sy = dy - scene.window.y0;
    return Correlation(double(x1 - x0) * (y1 - y0), t.sums.Sum(x0, y0, x1, y1),
                       scene.sums.Sum(x0 + sx, y0 + sy, x1 + sx, y1 + sy), t.sums.Squares(x0, y0, x1, y1),
                       scene.sums.Squares(x0 + sx, y0 + sy, x1 + sx, y1 + sy), products);
}

double CorrelationAt(const Template& t, const Scene& scene, int dx, int dy) {
    const PixelRectangle inside = InsideOfScene(t, scene, dx, dy);
    if (inside.x1 <= inside.x0)
        return -1;
    // Where the template's pixels lie in the window of the scene made.
    const int sx = dx - scene.window.x0, sy = dy - scene.window.y0;
    double products = 0;
    for (int y = inside.y0; y < inside.y1; ++y)
        products += DotProduct(t.pattern.Row(y) + inside.x0, scene.picture.Row(y + sy) + inside.x0 + sx,
                               inside.x1 - inside.x0);
    return CorrelationOver(t, scene, dx, dy, inside, products);
}

// CorrelationAt for the corners (dx, dy), dx from firstX on, into `scores`
// (`count` of them). Where the template lies across the whole scene's width,
// four corners at a time are done in the lanes of a register where the
// processor has them (every x86-64 processor does), each lane summing its
// products as DotProduct does.
void CorrelationsAlong(const Template& t, const Scene& scene, int firstX, int count, int dy, float* scores) {
    int dx = firstX;
    const int end = firstX + count;
#if defined(__SSE2__)
    const Plane& pattern = t.pattern;
    // With the whole template across a scene made whole, every corner of
    // the row has the same rectangle inside.
    const PixelRectangle inside = InsideOfScene(t, scene, 0, dy);
    const int endWhole = std::min(end, scene.width - pattern.width + 1);
    if (inside.x1 > inside.x0 && inside.x1 - inside.x0 == pattern.width && scene.picture.width == scene.width &&
        scene.picture.height == scene.height) {
        for (; dx < 0 && dx < end; ++dx)
            scores[dx - firstX] = static_cast<float>(CorrelationAt(t, scene, dx, dy));
        for (; dx + 4 <= endWhole; dx += 4) {
            __m128d products[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
            for (int y = inside.y0; y < inside.y1; ++y) {
                const float* a = pattern.Row(y);
                const float* b = scene.picture.Row(y + dy) + dx;
                __m128 eightSums[8];
                for (__m128& p : eightSums)
                    p = _mm_setzero_ps();
                int i = 0;
                for (; i + 8 <= pattern.width; i += 8)
                    for (int k = 0; k < 8; ++k)
                        eightSums[k] = _mm_add_ps(eightSums[k], _mm_mul_ps(_mm_set1_ps(a[i + k]), _mm_loadu_ps(b + i + k)));
                __m128 sum = _mm_setzero_ps();
                for (; i < pattern.width; ++i)
                    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(a[i]), _mm_loadu_ps(b + i)));
                for (const __m128& p : eightSums)
                    sum = _mm_add_ps(sum, p);
                products[0] = _mm_add_pd(products[0], _mm_cvtps_pd(sum));
                products[1] = _mm_add_pd(products[1], _mm_cvtps_pd(_mm_movehl_ps(sum, sum)));
            }
            alignas(16) std::array<double, 4> lanes;
            _mm_store_pd(&lanes[0], products[0]);
            _mm_store_pd(&lanes[2], products[1]);
            for (int lane = 0; lane < 4; ++lane)
                scores[dx + lane - firstX] =
                    static_cast<float>(CorrelationOver(t, scene, dx + lane, dy, inside, lanes[lane]));
        }
    }
#endif
    for (; dx < end; ++dx)
        scores[dx - firstX] = static_cast<float>(CorrelationAt(t, scene, dx, dy));
}

Candidate CandidateAt(const Template& t, const Scene& scene, int dx, int dy, double score) {
    AnaglyphPlacement placement;
    placement.scale = scene.factor / t.factor;
    placement.shiftX = dx * scene.factor;
    placement.shiftY = dy * scene.factor;
    return {placement, score};
}

// The best of `found` that are not near a better one (a near scale and
// shift), at most `count`.
std::vector<Candidate> BestApart(std::vector<Candidate> found, int count, double templateFactor) {
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<Candidate> kept;
    for (const Candidate& candidate : found) {
        const bool near = std::any_of(kept.begin(), kept.end(), [&](const Candidate& other) {
            const double reach = 2 * other.placement.scale * templateFactor;
            return std::abs(std::log(candidate.placement.scale / other.placement.scale)) < 0.08 &&
                   std::abs(candidate.placement.shiftX - other.placement.shiftX) < reach &&
                   std::abs(candidate.placement.shiftY - other.placement.shiftY) < reach;
        });
        if (!near)
            kept.push_back(candidate);
        if (static_cast<int>(kept.size()) == count)
            break;
    }
    return kept;
}

// The global search, in two stages. First a small template tries every
// scale, these steps apart (moving its far edge by about a pixel), at every
// shift that keeps half of it inside; every local best is a candidate. Then a
// template twice as large looks again around the best of them, at scales
// half a step apart and a few of its pixels around.
constexpr double kFirstLongSide = 12;
constexpr double kFirstScaleStep = 1.08;
constexpr int kFirstCandidates = 12;
constexpr double kSecondLongSide = 32;
constexpr int kSecondReach = 3;
// How many of the coarse search's best places the fine fit tries.
constexpr int kCoarseCandidates = 4;

std::vector<Candidate> CoarseCandidates(RedPyramid& left, RedPyramid& anaglyph) {
    const double leftWidth = left.Width(), leftHeight = left.Height();
    const double anaglyphWidth = anaglyph.Width(), anaglyphHeight = anaglyph.Height();
    const double leastScale = std::max(kLeastPlacementScale,
                                       0.1 * std::min(leftWidth / anaglyphWidth, leftHeight / anaglyphHeight));
    const double mostScale =
        std::min(kMostPlacementScale,
                 std::sqrt(leftWidth * leftHeight / (kLeastInside * anaglyphWidth * anaglyphHeight)));
    const Template small(anaglyph, kFirstLongSide);
    std::vector<Candidate> found;
    for (double scale = leastScale; scale <= mostScale * 1.0001; scale *= kFirstScaleStep) {
        if (scale * small.factor < 1)
            continue;
        const Scene scene(left, scale, small);
        const int firstX = -small.pattern.width / 2, lastX = scene.width - (small.pattern.width + 1) / 2;
        const int firstY = -small.pattern.height / 2, lastY = scene.height - (small.pattern.height + 1) / 2;
        if (lastX < firstX || lastY < firstY)
            continue;
        const int mapWidth = lastX - firstX + 1, mapHeight = lastY - firstY + 1;
        std::vector<float> scores(static_cast<std::size_t>(mapWidth) * mapHeight);
        for (int my = 0; my < mapHeight; ++my)
            CorrelationsAlong(small, scene, firstX, mapWidth, my + firstY, &scores[static_cast<std::size_t>(my) * mapWidth]);
        for (int my = 0; my < mapHeight; ++my) {
            for (int mx = 0; mx < mapWidth; ++mx) {
                const float score = scores[static_cast<std::size_t>(my) * mapWidth + mx];
                bool best = score > 0;
                for (int ny = std::max(0, my - 1); ny <= std::min(mapHeight - 1, my + 1) && best; ++ny)
                    for (int nx = std::max(0, mx - 1); nx <= std::min(mapWidth - 1, mx + 1) && best; ++nx)
                        best = scores[static_cast<std::size_t>(ny) * mapWidth + nx] <= score;
                if (best)
                    found.push_back(CandidateAt(small, scene, mx + firstX, my + firstY, score));
            }
        }
    }
    const Template large(anaglyph, kSecondLongSide);
    std::vector<Candidate> looked;
    for (const Candidate& candidate : BestApart(std::move(found), kFirstCandidates, small.factor)) {
        Candidate best;
        for (int step = -2; step <= 2; ++step) {
            const double scale = candidate.placement.scale * std::pow(kFirstScaleStep, step / 4.0);
            if (scale * large.factor < 1)
                continue;
            const double factor = scale * large.factor;
            const int centreX = static_cast<int>(std::lround(candidate.placement.shiftX / factor));
            const int centreY = static_cast<int>(std::lround(candidate.placement.shiftY / factor));
            // Only the window of the scene that these corners cover is made.
            const Scene scene(left, scale, large,
                              PixelRectangle{centreX - kSecondReach, centreY - kSecondReach,
                                             centreX + kSecondReach + 1, centreY + kSecondReach + 1});
            for (int dy = centreY - kSecondReach; dy <= centreY + kSecondReach; ++dy)
                for (int dx = centreX - kSecondReach; dx <= centreX + kSecondReach; ++dx) {
                    const double score = CorrelationAt(large, scene, dx, dy);
                    if (score > best.score)
                        best = CandidateAt(large, scene, dx, dy, score);
                }
        }
        if (best.score > 0)
            looked.push_back(best);
    }
    return BestApart(std::move(looked), kCoarseCandidates, large.factor);
}

// Bilinear sample of a plane at (x, y), pixel centres at whole numbers; the
// caller keeps (x, y) at least a pixel inside.
float Bilinear(const Plane& plane, double x, double y) {
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const float* top = plane.Row(y0) + x0;
    const float* bottom = plane.Row(y0 + 1) + x0;
    return (1 - fy) * ((1 - fx) * top[0] + fx * top[1]) + fy * ((1 - fx) * bottom[0] + fx * bottom[1]);
}

// The scene's red at (x, y) with its slopes across and down, each slope the
// bilinear sample of the pixels' central differences (one-sided at the
// picture's edges); the caller keeps (x, y) at least a pixel inside.
struct SceneSample {
    float value, slopeX, slopeY;
};

SceneSample SampleWithSlopes(const Plane& plane, double x, double y) {
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const auto mix = [&](float topLeft, float topRight, float bottomLeft, float bottomRight) {
        return (1 - fy) * ((1 - fx) * topLeft + fx * topRight) + fy * ((1 - fx) * bottomLeft + fx * bottomRight);
    };
    if (x0 >= 1 && y0 >= 1 && x0 + 2 < plane.width && y0 + 2 < plane.height) {
        // Away from the edges the 4 x 4 pixels around are read directly.
        const float* above = plane.Row(y0 - 1) + x0;
        const float* top = plane.Row(y0) + x0;
        const float* bottom = plane.Row(y0 + 1) + x0;
        const float* below = plane.Row(y0 + 2) + x0;
        return {mix(top[0], top[1], bottom[0], bottom[1]),
                mix((top[1] - top[-1]) / 2.0f, (top[2] - top[0]) / 2.0f, (bottom[1] - bottom[-1]) / 2.0f,
                    (bottom[2] - bottom[0]) / 2.0f),
                mix((bottom[0] - above[0]) / 2.0f, (bottom[1] - above[1]) / 2.0f, (below[0] - top[0]) / 2.0f,
                    (below[1] - top[1]) / 2.0f)};
    }
    const auto slopeX = [&](int px, int py) {
        const int left = std::max(0, px - 1), right = std::min(plane.width - 1, px + 1);
        return right > left ? (plane.At(right, py) - plane.At(left, py)) / float(right - left) : 0.0f;
    };
    const auto slopeY = [&](int px, int py) {
        const int up = std::max(0, py - 1), down = std::min(plane.height - 1, py + 1);
        return down > up ? (plane.At(px, down) - plane.At(px, up)) / float(down - up) : 0.0f;
    };
    return {Bilinear(plane, x, y),
            mix(slopeX(x0, y0), slopeX(x0 + 1, y0), slopeX(x0, y0 + 1), slopeX(x0 + 1, y0 + 1)),
            mix(slopeY(x0, y0), slopeY(x0 + 1, y0), slopeY(x0, y0 + 1), slopeY(x0 + 1, y0 + 1))};
}

// The fit uses about this many of the anaglyph's pixels at each level: the
// ones of the strongest gradient among a regular subsample (all but the last
// pass fewer of them, kPassingFitPoints).
constexpr int kFitPoints = 12000;
constexpr int kMostIterations = 40;

struct FitPoint {
    float u, v;  // from the template's centre
    float red;
};

// The fit's points may move this far (in scene pixels, along each axis) from
// where the starting warp puts them; those that go further are left out. The
// passes on the anaglyph's grid start within a fraction of a pixel and know
// the scene only around the points.
constexpr double kAnyReach = 1e30;
constexpr double kOnGridReach = 1;

// The strength of a template's gradient at pixel (x, y), away from its edges.
float GradientStrength(const Plane& pattern, int x, int y) {
    const float gx = pattern.At(x + 1, y) - pattern.At(x - 1, y);
    const float gy = pattern.At(x, y + 1) - pattern.At(x, y - 1);
    return gx * gx + gy * gy;
}

// Of every step-th pixel along both axes away from the edges, the strongest
// kFitPoints, kept in the order of the picture's rows so that the fit reads
// the scene along its rows rather than all over it; of those as strong as
// the weakest kept, the first.
std::vector<FitPoint> FitPoints(const Plane& pattern, PlaneStore& store) {
    const double inner = std::max(1.0, double(pattern.width - 2) * (pattern.height - 2));
    const int step = std::max(1, static_cast<int>(std::sqrt(inner / (3.0 * kFitPoints))));
    const auto forEachPixel = [&](const auto& visit) {
        for (int y = 1; y + 1 < pattern.height; y += step)
            for (int x = 1; x + 1 < pattern.width; x += step)
                visit(x, y);
    };
    int count = 0;
    forEachPixel([&](int, int) { ++count; });
    // The strengths, in memory a plane gave back (a picture's worth of
    // memory fresh from the system costs its zeroing).
    Plane strengths = store.Take(count, 1);
    float* strength = strengths.values.data();
    forEachPixel([&](int x, int y) { *strength++ = GradientStrength(pattern, x, y); });
    // The weakest strength kept, and how many as strong as it are.
    float weakest = 0;
    std::int64_t asStrong = count;
    if (count > kFitPoints) {
        const RankedValue ranked = KthLargest(kFitPoints, [&](const auto& visit) {
            for (const float value : strengths.values)
                visit(value);
        });
        weakest = ranked.value;
        asStrong = ranked.kept;
    }
    const float centreX = 0.5f * (pattern.width - 1), centreY = 0.5f * (pattern.height - 1);
    std::vector<FitPoint> points;
    points.reserve(std::min(count, kFitPoints));
    strength = strengths.values.data();
    forEachPixel([&](int x, int y) {
        const float value = *strength++;
        if (value > weakest || (value == weakest && asStrong-- > 0))
            points.push_back({x - centreX, y - centreY, pattern.At(x, y)});
    });
    store.GiveBack(std::move(strengths));
    return points;
}

// The anaglyph's templates for the fit, each with its points, made once: the
// coarse search's candidates are fitted at the same levels, and the finest
// level is fitted twice.
class FitTemplates {
public:
    struct Level {
        int width, height;  // of the template
        std::vector<FitPoint> points;
    };

    explicit FitTemplates(RedPyramid& anaglyph) : anaglyph_(anaglyph) {}

    int Width() const { return anaglyph_.Width(); }
    int Height() const { return anaglyph_.Height(); }

    // The anaglyph reduced by `factor` anaglyph pixels per template pixel.
    const Level& At(double factor) {
        auto found = levels_.find(factor);
        if (found == levels_.end()) {
            Plane pattern = anaglyph_.Reduced(factor);
            Level level{pattern.width, pattern.height, FitPoints(pattern, anaglyph_.Store())};
            anaglyph_.Store().GiveBack(std::move(pattern));
            found = levels_.emplace(factor, std::move(level)).first;
        }
        return found->second;
    }

private:
    RedPyramid& anaglyph_;
    std::map<double, Level> levels_;
};

// The transform from template pixels (from the template's centre) to scene
// pixels (centres at whole numbers): x = a u - b v + tx, y = b u + a v + ty.
struct LocalWarp {
    double a, b, tx, ty;

    // Where the template's (u, v) lands in the scene.
    std::array<double, 2> Map(double u, double v) const { return {a * u - b * v + tx, b * u + a * v + ty}; }
};

// One level of the fit: the template is the anaglyph reduced by
// `patternFactor`, the scene the left picture reduced by `sceneFactor`.
struct LevelFrame {
    double patternFactor;
    double sceneFactor;
    double centreX, centreY;  // the template's centre, in its pixels

    LocalWarp ToLocal(const AnaglyphPlacement& p) const {
        const double a = p.scale * std::cos(p.angle) * patternFactor / sceneFactor;
        const double b = p.scale * std::sin(p.angle) * patternFactor / sceneFactor;
        const double cu = centreX + 0.5, cv = centreY + 0.5;
        return {a, b, a * cu - b * cv + p.shiftX / sceneFactor - 0.5, b * cu + a * cv + p.shiftY / sceneFactor - 0.5};
    }
    AnaglyphPlacement ToPlacement(const LocalWarp& w) const {
        const double cu = centreX + 0.5, cv = centreY + 0.5;
        AnaglyphPlacement p;
        p.scale = std::hypot(w.a, w.b) * sceneFactor / patternFactor;
        p.angle = std::atan2(w.b, w.a);
        p.shiftX = sceneFactor * (w.tx + 0.5 - (w.a * cu - w.b * cv));
        p.shiftY = sceneFactor * (w.ty + 0.5 - (w.b * cu + w.a * cv));
        return p;
    }
};

// Solves the 6 x 6 system by Gaussian elimination with partial pivoting;
// false when it is singular.
bool Solve(std::array<std::array<double, 6>, 6> matrix, std::array<double, 6> right, std::array<double, 6>& solution) {
    constexpr int n = 6;
    for (int column = 0; column < n; ++column) {
        int pivot = column;
        for (int row = column + 1; row < n; ++row)
            if (std::abs(matrix[row][column]) > std::abs(matrix[pivot][column]))
                pivot = row;
        if (std::abs(matrix[pivot][column]) < 1e-12)
            return false;
        std::swap(matrix[pivot], matrix[column]);
        std::swap(right[pivot], right[column]);
        for (int row = column + 1; row < n; ++row) {
            const double factor = matrix[row][column] / matrix[column][column];
            for (int k = column; k < n; ++k)
                matrix[row][k] -= factor * matrix[column][k];
            right[row] -= factor * right[column];
        }
    }
    for (int row = n - 1; row >= 0; --row) {
        double sum = right[row];
        for (int k = row + 1; k < n; ++k)
            sum -= matrix[row][k] * solution[k];
        solution[row] = sum / matrix[row][row];
    }
    return true;
}

// A candidate of the global search that, after kEarliestGiveUp iterations,
// correlates far worse than the best candidate fitted so far and has stopped
// getting better (its correlation rose by less than kStillRising over the
// last kRisingSpan iterations) is given up: such a fit wanders about a wrong
// place until its last iteration. One that still climbs goes on, however
// low it starts.
constexpr int kEarliestGiveUp = 8;
constexpr int kRisingSpan = 4;
constexpr double kStillRising = 0.02;
constexpr double kFarWorse = 0.5;
constexpr double kNeverGiveUp = -2;
// What a fit given up gives (a failed one gives -1).
constexpr double kGivenUp = -2;

// A level's fit stops once a step moves no point further than `settled`
// (in the scene's pixels): a hundredth of a pixel where a finer level
// follows, which starts from there anyway, and half a hundredth on the
// anaglyph's grid, a tenth of the placement's error there.
constexpr double kPassingSettled = 1e-2;
constexpr double kFinalSettled = 5e-3;

// Every level of the fit but the last pass on the anaglyph's grid fits at
// most this many of its points, taken evenly from them in the order of the
// rows: each only brings the placement within reach of the next, and the
// last pass uses every point.
constexpr std::size_t kPassingFitPoints = 4000;
constexpr std::size_t kEveryPoint = SIZE_MAX;

struct FitLimits {
    int mostIterations = kMostIterations;
    double settled = kPassingSettled;
    double pointReach = kAnyReach;  // see kOnGridReach
    double giveUpBelow = kNeverGiveUp;
    std::size_t mostPoints = kEveryPoint;
};

// At most `most` of `points`, every n-th from the first, in their order.
std::vector<FitPoint> Thinned(const std::vector<FitPoint>& points, std::size_t most) {
    const std::size_t stride = (points.size() + most - 1) / most;
    std::vector<FitPoint> kept;
    kept.reserve(most);
    for (std::size_t k = 0; k < points.size(); k += stride)
        kept.push_back(points[k]);
    return kept;
}

// The sums of the fit's normal equations over its points: for each point's
// row r of the residual's derivatives, weight w and residual e, the upper
// triangle of the sum of w r r' and the sum of w r e, each entry summed in
// the points' order as (w r_i) r_k and (w r_i) e. Where the processor has
// them (every x86-64 processor does), pairs of entries go in the two lanes of
// a register, each lane doing what the plain code does.
class NormalSums {
public:
    using Row = std::array<double, 6>;

#if defined(__SSE2__)
    void Add(const Row& row, double weight, double residual) {
        const __m128d r[3] = {_mm_set_pd(row[1], row[0]), _mm_set_pd(row[3], row[2]), _mm_set_pd(row[5], row[4])};
        const __m128d w = _mm_set1_pd(weight), e = _mm_set1_pd(residual);
        for (int p = 0; p < 3; ++p) {
            const __m128d weighted = _mm_mul_pd(w, r[p]);
            slope_[p] = _mm_add_pd(slope_[p], _mm_mul_pd(weighted, e));
            // Rows 2p and 2p + 1, from the pair on their diagonal on (row
            // 2p + 1 also sums its entry left of the diagonal, not used).
            const __m128d even = _mm_unpacklo_pd(weighted, weighted), odd = _mm_unpackhi_pd(weighted, weighted);
            for (int q = p; q < 3; ++q) {
                normal_[2 * p][q] = _mm_add_pd(normal_[2 * p][q], _mm_mul_pd(even, r[q]));
                normal_[2 * p + 1][q] = _mm_add_pd(normal_[2 * p + 1][q], _mm_mul_pd(odd, r[q]));
            }
        }
    }

    void Get(std::array<Row, 6>& normal, Row& slope) const {
        for (int i = 0; i < 6; ++i)
            for (int q = i / 2; q < 3; ++q) {
                alignas(16) std::array<double, 2> lanes;
                _mm_store_pd(lanes.data(), normal_[i][q]);
                for (int lane = 0; lane < 2; ++lane)
                    if (2 * q + lane >= i)
                        normal[i][2 * q + lane] = lanes[lane];
            }
        for (int p = 0; p < 3; ++p)
            _mm_storeu_pd(&slope[2 * p], slope_[p]);
        Mirror(normal);
    }

private:
    __m128d normal_[6][3] = {};
    __m128d slope_[3] = {};
#else
    void Add(const Row& row, double weight, double residual) {
        for (int i = 0; i < 6; ++i) {
            const double weighted = weight * row[i];
            slope_[i] += weighted * residual;
            for (int k = i; k < 6; ++k)
                normal_[i][k] += weighted * row[k];
        }
    }

    void Get(std::array<Row, 6>& normal, Row& slope) const {
        normal = normal_;
        slope = slope_;
        Mirror(normal);
    }

private:
    std::array<Row, 6> normal_{};
    Row slope_{};
#endif

    static void Mirror(std::array<Row, 6>& normal) {
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < i; ++k)
                normal[i][k] = normal[k][i];
    }
};

// Gauss-Newton on the scene's red, warped, against a gain and offset of the
// template's red; residuals beyond 1.345 robust deviations weigh less
// (Huber), so that what one eye sees and the other does not pulls little.
// Gives the correlation of the two reds over the points inside at the end,
// -1 when the fit fails, kGivenUp when it is given up (below
// `limits.giveUpBelow`, see kEarliestGiveUp).
double FitLevel(const std::vector<FitPoint>& allPoints, const Plane& scene, LocalWarp& warp, const FitLimits& limits) {
    const std::vector<FitPoint> thinned =
        allPoints.size() > limits.mostPoints ? Thinned(allPoints, limits.mostPoints) : std::vector<FitPoint>{};
    const std::vector<FitPoint>& points = allPoints.size() > limits.mostPoints ? thinned : allPoints;
    const double pointReach = limits.pointReach;
    double gain = 1, offset = 0;
    double robustReach = 1e30;
    std::vector<float> residuals;
    const LocalWarp start = warp;
    const auto inside = [&](const FitPoint& point, double x, double y) {
        if (!(x >= 0 && y >= 0 && x < scene.width - 1 && y < scene.height - 1))
            return false;
        if (pointReach >= kAnyReach)
            return true;
        const auto [startX, startY] = start.Map(point.u, point.v);
        return std::abs(x - startX) < pointReach && std::abs(y - startY) < pointReach;
    };
    // How far the points lie from the template's centre, which turns a step
    // of the turn and scale into a move of the farthest point.
    double reach = 0;
    for (const FitPoint& point : points)
        reach = std::max(reach, double(std::abs(point.u)) + std::abs(point.v));
    std::vector<double> correlations;  // at the start of each iteration
    for (int iteration = 0; iteration < limits.mostIterations; ++iteration) {
        NormalSums sums;
        residuals.clear();
        double sumA = 0, sumB = 0, squaresA = 0, squaresB = 0, products = 0;
        for (const FitPoint& point : points) {
            const auto [x, y] = warp.Map(point.u, point.v);
            if (!inside(point, x, y))
                continue;
            const SceneSample sample = SampleWithSlopes(scene, x, y);
            sumA += point.red;
            sumB += sample.value;
            squaresA += double(point.red) * point.red;
            squaresB += double(sample.value) * sample.value;
            products += double(point.red) * sample.value;
            const double gx = sample.slopeX, gy = sample.slopeY;
            const double residual = sample.value - gain * point.red - offset;
            residuals.push_back(static_cast<float>(std::abs(residual)));
            const double weight = std::abs(residual) <= robustReach ? 1.0 : robustReach / std::abs(residual);
            sums.Add({gx * point.u + gy * point.v, gy * point.u - gx * point.v, gx, gy, -point.red, -1.0}, weight,
                     residual);
        }
        if (residuals.size() < 16)
            return -1;
        correlations.push_back(
            Correlation(double(residuals.size()), sumA, sumB, squaresA, squaresB, products));
        if (iteration >= kEarliestGiveUp && correlations[iteration] < limits.giveUpBelow &&
            correlations[iteration] - correlations[iteration - kRisingSpan] < kStillRising)
            return kGivenUp;
        std::array<std::array<double, 6>, 6> normal;
        std::array<double, 6> slope;
        sums.Get(normal, slope);
        std::array<double, 6> step{};
        if (!Solve(normal, slope, step))
            return -1;
        warp.a -= step[0];
        warp.b -= step[1];
        warp.tx -= step[2];
        warp.ty -= step[3];
        gain -= step[4];
        offset -= step[5];
        // The turn stays within its range.
        const double size = std::hypot(warp.a, warp.b);
        const double angle = std::clamp(std::atan2(warp.b, warp.a), -kMostPlacementAngle, kMostPlacementAngle);
        warp.a = size * std::cos(angle);
        warp.b = size * std::sin(angle);
        // The median: of the residuals in rising order, the one at half their count.
        const float median = KthLargest(static_cast<std::int64_t>(residuals.size() - residuals.size() / 2),
                                        [&](const auto& visit) {
                                            for (const float residual : residuals)
                                                visit(residual);
                                        })
                                 .value;
        robustReach = std::max(1.345 * 1.4826 * median, 0.5);
        if (std::abs(step[2]) + std::abs(step[3]) + (std::abs(step[0]) + std::abs(step[1])) * reach < limits.settled)
            break;
    }
    double n = 0, sumA = 0, sumB = 0, squaresA = 0, squaresB = 0, products = 0;
    for (const FitPoint& point : points) {
        const auto [x, y] = warp.Map(point.u, point.v);
        if (!inside(point, x, y))
            continue;
        const double value = Bilinear(scene, x, y);
        n += 1;
        sumA += point.red;
        sumB += value;
        squaresA += double(point.red) * point.red;
        squaresB += value * value;
        products += point.red * value;
    }
    return n < 16 ? -1 : Correlation(n, sumA, sumB, squaresA, squaresB, products);
}

// The levels of the fine fit: the anaglyph reduced to about this many pixels
// on its longer side, doubling up to the finest level, whose pixels are the
// larger of an anaglyph and a left pixel.
constexpr double kFirstFitSide = 48;

double FinestPatternFactor(const AnaglyphPlacement& placement) { return std::max(1.0, 1.0 / placement.scale); }

std::vector<double> FitPatternFactors(int anaglyphWidth, int anaglyphHeight, double firstSide,
                                      const AnaglyphPlacement& placement) {
    const double finest = FinestPatternFactor(placement);
    std::vector<double> factors;
    for (double factor = std::max(anaglyphWidth, anaglyphHeight) / firstSide; factor > 1.5 * finest; factor /= 2)
        factors.push_back(factor);
    return factors;
}

// One level of the fit from `placement`, which it updates; gives the
// correlation at the end.
double FitAt(RedPyramid& left, FitTemplates& anaglyph, double patternFactor, AnaglyphPlacement& placement,
             const FitLimits& limits = {}) {
    const FitTemplates::Level& level = anaglyph.At(patternFactor);
    const double sceneFactor = std::max(1.0, placement.scale * patternFactor);
    Plane scene = left.Reduced(sceneFactor);
    const LevelFrame frame{patternFactor, sceneFactor, 0.5 * (level.width - 1), 0.5 * (level.height - 1)};
    LocalWarp warp = frame.ToLocal(placement);
    const double correlation = FitLevel(level.points, scene, warp, limits);
    left.Store().GiveBack(std::move(scene));
    if (correlation > -1) {
        AnaglyphPlacement fitted = frame.ToPlacement(warp);
        fitted.scale = std::clamp(fitted.scale, kLeastPlacementScale, kMostPlacementScale);
        placement = fitted;
    }
    return correlation;
}

PlacementFound Found(const AnaglyphPlacement& placement, double correlation, const RasterView& left,
                     const RasterView& anaglyph) {
    return {placement, correlation, InsideShare(placement, anaglyph.width, anaglyph.height, left.width, left.height)};
}

// `inner` after `outer`: the placement of a picture placed by `inner` in one
// placed by `outer`.
AnaglyphPlacement Composed(const AnaglyphPlacement& outer, const AnaglyphPlacement& inner) {
    AnaglyphPlacement composed;
    composed.scale = outer.scale * inner.scale;
    composed.angle = outer.angle + inner.angle;
    composed.shiftX = outer.LeftX(inner.shiftX, inner.shiftY);
    composed.shiftY = outer.LeftY(inner.shiftX, inner.shiftY);
    return composed;
}

// The finest passes compare the anaglyph with the left picture resampled
// onto its grid by the placement so far, as the run will see it: what is
// left to fit is a small remainder, which interpolation between the
// resampled pixels barely biases, whereas a left picture reduced on a grid
// of its own would have to be interpolated at any fraction of a pixel. For
// the first pass, only the pixels around its points are resampled.
// Fits what remains of the placement on the anaglyph's grid, where the scene
// is the left picture resampled by `placement`; false when the fit fails.
bool FitRemainder(const std::vector<FitPoint>& points, const Plane& scene, const LevelFrame& frame, double reach,
                  AnaglyphPlacement& placement) {
    LocalWarp warp = frame.ToLocal(AnaglyphPlacement{});
    if (FitLevel(points, scene, warp, {.settled = kFinalSettled, .pointReach = reach}) <= -1)
        return false;
    AnaglyphPlacement fitted = Composed(placement, frame.ToPlacement(warp));
    fitted.scale = std::clamp(fitted.scale, kLeastPlacementScale, kMostPlacementScale);
    fitted.angle = std::clamp(fitted.angle, -kMostPlacementAngle, kMostPlacementAngle);
    placement = fitted;
    return true;
}

void FitOnGrid(RedPyramid& left, FitTemplates& anaglyph, AnaglyphPlacement& placement, const RasterView& aligned) {
    const FitTemplates::Level& level = anaglyph.At(1.0);
    const std::vector<FitPoint>& points = level.points;
    const std::vector<FitPoint> firstPoints =
        points.size() > kPassingFitPoints ? Thinned(points, kPassingFitPoints) : points;
    const LevelFrame frame{1.0, 1.0, 0.5 * (level.width - 1), 0.5 * (level.height - 1)};
    // The fit reads the scene within its reach of each point, and a pixel
    // further for the slopes: the pixels that many rows and columns around
    // each point's are resampled.
    const int around = static_cast<int>(std::ceil(kOnGridReach)) + 1;
    std::vector<std::array<int, 2>> centres;  // each point's pixel, in the order of the rows
    centres.reserve(firstPoints.size());
    for (const FitPoint& point : firstPoints)
        centres.push_back({static_cast<int>(std::lround(point.u + frame.centreX)),
                           static_cast<int>(std::lround(point.v + frame.centreY))});
    std::stable_sort(centres.begin(), centres.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
    const auto markRow = [&](int row, char* marks) {
        auto centre = std::lower_bound(centres.begin(), centres.end(), row - around,
                                       [](const std::array<int, 2>& c, int y) { return c[1] < y; });
        for (; centre != centres.end() && (*centre)[1] <= row + around; ++centre) {
            const int x = (*centre)[0];
            std::fill(marks + std::max(0, x - around), marks + std::min(level.width - 1, x + around) + 1, 1);
        }
    };
    Plane scene = left.Store().Take(level.width, level.height);
    left.OnGrid(placement, markRow, scene);
    const bool fitted = FitRemainder(firstPoints, scene, frame, kOnGridReach, placement);
    // The second pass compares with the whole picture the run gets.
    ResampleLeftOntoAnaglyph(left.Picture(), placement, aligned);
    if (!fitted)
        return;
    left.Predicted(aligned, scene);
    FitRemainder(points, scene, frame, kAnyReach, placement);
}

// The correlation that judges a placement is measured on the anaglyph this
// many pixels on its longer side (or its finest level, when smaller): fine
// enough to tell scenes apart, coarse enough that a JPEG file's halved colour
// resolution, which blurs the red, does not count against it.
constexpr double kJudgedSide = 128;

// The fit from the given level on: the coarser ones, the finest, then twice
// on the anaglyph's grid. Gives the correlation judged.
double FitFrom(RedPyramid& left, FitTemplates& anaglyph, double firstSide, AnaglyphPlacement& placement,
               const RasterView& aligned) {
    for (double factor : FitPatternFactors(anaglyph.Width(), anaglyph.Height(), firstSide, placement))
        FitAt(left, anaglyph, factor, placement, {.mostPoints = kPassingFitPoints});
    FitAt(left, anaglyph, FinestPatternFactor(placement), placement, {.mostPoints = kPassingFitPoints});
    FitOnGrid(left, anaglyph, placement, aligned);
    const double judgedFactor = std::max(FinestPatternFactor(placement),
                                         std::max(anaglyph.Width(), anaglyph.Height()) / kJudgedSide);
    AnaglyphPlacement judged = placement;
    return FitAt(left, anaglyph, judgedFactor, judged, {.mostIterations = 0});
}

}  // namespace

namespace {

// `aligned` when given, otherwise a picture of the anaglyph's size that lives
// as long as this.
class AlignedOrOwn {
public:
    AlignedOrOwn(const RasterView* aligned, const RasterView& anaglyph) {
        if (aligned != nullptr) {
            view_ = *aligned;
        } else {
            own_.resize(static_cast<std::size_t>(anaglyph.width) * anaglyph.height);
            view_ = RasterView{own_.data(), anaglyph.width, anaglyph.width, anaglyph.height};
        }
    }
    const RasterView& View() const { return view_; }

private:
    PixelVector own_;
    RasterView view_;
};

}  // namespace

namespace {

// The room of a search's planes (PlaneStore): twice the anaglyph's pixels,
// which the planes of the fit's last levels hold about as many values as.
std::size_t PlaneRoom(const RasterView& anaglyph) {
    return 2 * static_cast<std::size_t>(anaglyph.width) * anaglyph.height;
}

}  // namespace

PlacementFound FindAnaglyphInLeft(const RasterView& left, const RasterView& anaglyph,
                                  const AnaglyphMatrices& matrices, const RasterView* aligned) {
    PlaneStore store(PlaneRoom(anaglyph));
    RedPyramid leftRed(left, PredictedRedWeights(matrices), store);
    RedPyramid anaglyphRed(anaglyph, {1.0f, 0.0f, 0.0f}, store);
    FitTemplates templates(anaglyphRed);
    // Each candidate is fitted at the first two levels; the best goes on.
    // One far worse than the best so far that stops getting better is given
    // up (kEarliestGiveUp), and one that the first level takes to where an
    // earlier one went goes no further: the second level would take both to
    // the same place.
    Candidate best;
    std::vector<AnaglyphPlacement> firstLevelPlaces;
    for (const Candidate& candidate : CoarseCandidates(leftRed, anaglyphRed)) {
        AnaglyphPlacement placement = candidate.placement;
        double correlation = -1;
        const double giveUpBelow = best.score > -1 ? best.score - kFarWorse : kNeverGiveUp;
        const std::vector<double> factors =
            FitPatternFactors(anaglyph.width, anaglyph.height, kFirstFitSide, placement);
        for (std::size_t level = 0; level < std::min<std::size_t>(2, factors.size()); ++level) {
            correlation = FitAt(leftRed, templates, factors[level], placement,
                                {.giveUpBelow = giveUpBelow, .mostPoints = kPassingFitPoints});
            if (correlation == kGivenUp)
                break;
            if (level == 0 && correlation > -1) {
                const double templatePixel = factors[0] * placement.scale;  // in left pixels
                if (std::any_of(firstLevelPlaces.begin(), firstLevelPlaces.end(), [&](const AnaglyphPlacement& other) {
                        return CornersApart(placement, other, anaglyph.width, anaglyph.height) < templatePixel;
                    })) {
                    correlation = -1;
                    break;
                }
                firstLevelPlaces.push_back(placement);
            }
        }
        if (factors.empty())
            correlation =
                FitAt(leftRed, templates, FinestPatternFactor(placement), placement,
                      {.giveUpBelow = giveUpBelow, .mostPoints = kPassingFitPoints});
        if (correlation > best.score)
            best = {placement, correlation};
    }
    if (best.score <= -1)
        return {};
    AnaglyphPlacement placement = best.placement;
    const AlignedOrOwn grid(aligned, anaglyph);
    const double correlation = FitFrom(leftRed, templates, 4 * kFirstFitSide, placement, grid.View());
    return Found(placement, correlation, left, anaglyph);
}

PlacementFound RefineAnaglyphPlacement(const RasterView& left, const RasterView& anaglyph,
                                       const AnaglyphMatrices& matrices, const AnaglyphPlacement& start,
                                       const RasterView* aligned) {
    PlaneStore store(PlaneRoom(anaglyph));
    RedPyramid leftRed(left, PredictedRedWeights(matrices), store);
    RedPyramid anaglyphRed(anaglyph, {1.0f, 0.0f, 0.0f}, store);
    FitTemplates templates(anaglyphRed);
    AnaglyphPlacement placement = start;
    const AlignedOrOwn grid(aligned, anaglyph);
    const double correlation = FitFrom(leftRed, templates, 4 * kFirstFitSide, placement, grid.View());
    return Found(placement, correlation, left, anaglyph);
}

double InsideShare(const AnaglyphPlacement& placement, int width, int height, int leftWidth, int leftHeight) {
    constexpr int kSamples = 64;
    int inside = 0;
    for (int j = 0; j < kSamples; ++j)
        for (int i = 0; i < kSamples; ++i) {
            const double u = (i + 0.5) * width / kSamples, v = (j + 0.5) * height / kSamples;
            const double x = placement.LeftX(u, v), y = placement.LeftY(u, v);
            inside += x >= 0 && y >= 0 && x <= leftWidth && y <= leftHeight;
        }
    return double(inside) / (kSamples * kSamples);
}

namespace {

// The first of the columns [0, count) at which `holds`, false up to some
// column and true from there on, holds; count when it never does.
template <typename Holds>
int FirstColumnWhere(int count, const Holds& holds) {
    int low = 0, high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (holds(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

}  // namespace

std::vector<ColumnSpan> InsideSpans(const AnaglyphPlacement& placement, int width, int height, int leftWidth,
                                    int leftHeight) {
    const double across = placement.scale * std::cos(placement.angle);
    const double down = placement.scale * std::sin(placement.angle);
    std::vector<ColumnSpan> spans(height);
    for (int j = 0; j < height; ++j) {
        const double v = j + 0.5;
        const auto leftX = [&](int i) { return across * (i + 0.5) - down * v + placement.shiftX; };
        const auto leftY = [&](int i) { return down * (i + 0.5) + across * v + placement.shiftY; };
        if (across <= 0) {
            // Turned by a right angle or more: each pixel on its own.
            bool seen = false;
            for (int i = 0; i < width; ++i) {
                const double x = leftX(i), y = leftY(i);
                const bool inside = x >= 0 && y >= 0 && x <= leftWidth && y <= leftHeight;
                if (inside && !seen)
                    spans[j] = {i, i + 1};
                else if (inside)
                    spans[j].end = i + 1;
                seen = seen || inside;
            }
            continue;
        }
        // Along a row the left picture's x only grows and its y moves one
        // way, even as rounded: each of the four bounds holds on one side of
        // a column, found by halving.
        const bool yGrows = down >= 0;
        const int first = std::max(
            FirstColumnWhere(width, [&](int i) { return leftX(i) >= 0; }),
            FirstColumnWhere(width, [&](int i) { return yGrows ? leftY(i) >= 0 : leftY(i) <= leftHeight; }));
        const int end = std::min(
            FirstColumnWhere(width, [&](int i) { return leftX(i) > leftWidth; }),
            FirstColumnWhere(width, [&](int i) { return yGrows ? leftY(i) > leftHeight : leftY(i) < 0; }));
        if (first < end)
            spans[j] = {first, end};
    }
    return spans;
}

void ResampleLeftOntoAnaglyph(const RasterView& left, const AnaglyphPlacement& placement, const RasterView& aligned) {
    const GridSampler sampler(left, placement);
    ForBandsOfRows(0, aligned.height - 1, aligned.width * sampler.TapsPerPixel(), 0, [&](int firstRow, int lastRow) {
        AxisSpans across, down;
        for (int j = firstRow; j <= lastRow; ++j) {
            PixelWord* out = aligned.Row(j);
            if (sampler.RowsAtOnce()) {
                sampler.MeansRow(j, aligned.width, across, down, out);
                continue;
            }
            for (int i = 0; i < aligned.width; ++i) {
                const std::array<float, 3> mean = sampler.Mean(i, j);
                out[i] = PackRounded(mean[0], mean[1], mean[2]);
            }
        }
    });
}

}  // namespace stereomend
