#pragma once

#include <algorithm>
#include <array>

#include "Raster.h"

namespace stereomend {

// The red that weights (red, green, blue) predict from a pixel, held to 0..255.
inline float PredictedRedOf(PixelWord pixel, const std::array<float, 3>& weights) {
    const float sum = weights[0] * float(Red(pixel)) + weights[1] * float(Green(pixel)) + weights[2] * float(Blue(pixel));
    return std::clamp(sum, 0.0f, 255.0f);
}

// Two rows of a picture, their predicted red halved: out[x] is the mean of
// the predicted red of the 2 x 2 pixels at columns 2x and 2x + 1 of `top`
// and `bottom`, for x below `count`. Compiled once per instruction set and
// chosen at run time; every one gives the same floats as PredictedRedOf
// summed (top pair, then bottom pair) and quartered.
void HalvedPredictedRow(const PixelWord* top, const PixelWord* bottom, int count, const std::array<float, 3>& weights,
                        float* out);

}  // namespace stereomend
