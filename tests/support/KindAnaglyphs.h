#pragma once

#include "AnaglyphKind.h"
#include "OwnedRaster.h"

namespace stereomend::testing {

// The anaglyph a tool makes of a pair with `matrices`: each channel mixed
// from the two pictures' stored values, rounded and clamped to 0..255.
OwnedRaster MakeAnaglyph(const OwnedRaster& left, const OwnedRaster& right, const AnaglyphMatrices& matrices);

// An optimized anaglyph whose red is brightened with a gamma of 1.5, as some
// tools make it.
OwnedRaster MakeBrightenedOptimizedAnaglyph(const OwnedRaster& left, const OwnedRaster& right);

// PSNR in dB of `computed` against `truth` over red or over green
// and blue together, leaving out `margin` pixels on every side.
enum class PsnrChannels { Red, GreenBlue };
double ChannelPsnr(const OwnedRaster& computed, const OwnedRaster& truth, int margin, PsnrChannels channels);

}  // namespace stereomend::testing
