#pragma once

#include <cstdint>

#include "SyntheticScene.h"

namespace stereomend::testing {

// A stereo pair whose anaglyph mixes the two windows the way photographs do:
// fine value noise in patches that cover about two thirds of the picture,
// gently shaded flat areas between them, with runs of one window kind along a
// row of about ten pixels. The left picture sees the same surface through a
// smoothly varying disparity of 2 to 12 pixels.
SyntheticStereoPair MakeTextureMixPair(int width, int height, std::uint32_t seed);

}  // namespace stereomend::testing
