#pragma once

#include "SyntheticScene.h"

namespace stereomend::testing {

// A stereo pair with large shifts, from one scene described in units of the
// picture's width, so that the same scene can be rendered at any size: a far
// wall, a ground that slants towards the viewer, and surfaces in front of it
// that hide different parts of what lies behind them from each eye. Shifts
// between the eyes reach from -0.12 to +0.22 of the width; vertical shifts
// are zero. Textures mix smooth areas with busy ones, and red follows green
// and blue in part, as in photographs. The picture is width x (width * 9 / 16).
SyntheticStereoPair MakeWideStereoPair(int width);

// Red PSNR in dB of `computed` against `truth`, leaving out `margin` pixels on
// every side (the margin the search never writes).
double RedPsnr(const OwnedRaster& computed, const OwnedRaster& truth, int margin);

}  // namespace stereomend::testing
