#pragma once

#include <cstdint>
#include <vector>

#include "Raster.h"

namespace stereomend {

// For a row of pixels on some grid, the left pixels each one covers along one
// axis: `count` from `first` on, the first weighed by firstWeight, the last
// by lastWeight and those between by innerWeight (a lone pixel by
// firstWeight, with the other two 0).
struct AxisSpans {
    std::vector<std::int32_t> first, count;
    std::vector<float> firstWeight, innerWeight, lastWeight;

    void Resize(int size) {
        first.resize(size);
        count.resize(size);
        firstWeight.resize(size);
        innerWeight.resize(size);
        lastWeight.resize(size);
    }
};

// How many entries past the last pixel AxisSpans hold (spans inside the
// picture), so that whole vectors can be read.
inline constexpr int kCoveredMeansSlack = 64;

// The spans along one axis of `count` pixels of a grid row whose centres lie
// at (slope * (i + 0.5) + offset) + shift in a picture `size` pixels long,
// each covering `half` either way: the pixels [low, high) covers, cut to
// the picture, weighed by the length covered so that the weights sum to 1
// (the first and the last pixel partly, those between wholly); an interval
// wholly outside takes the nearest pixel. Resizes `spans` to count +
// kCoveredMeansSlack entries and fills them all but at most the last few
// (those past count + kCoveredMeansSlack - 8), with the pixels that follow.
void CoveredSpansRow(double slope, double offset, double shift, double half, int size, int count,
                     AxisSpans& spans);

// Whether CoveredMeansRow can reach every pixel of `left` (its offsets are
// 32-bit).
bool CoveredMeansReach(const RasterView& left);

// out[i] for i below `count`: the mean of the left pixels that spans `across`
// and `down` give pixel i, rounded to whole channels. Each row of the span
// is summed first (first pixel, then the others' sum times innerWeight, then
// the last) and the rows are then summed in order, each times its weight;
// every instruction set gives the same floats, chosen at run time.
void CoveredMeansRow(const RasterView& left, const AxisSpans& across, const AxisSpans& down, int count,
                     PixelWord* out);

}  // namespace stereomend
