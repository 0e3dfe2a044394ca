#pragma once

#include "SyntheticScene.h"

namespace stereomend::testing {

// How the right camera sat against the left one, as with two cameras that
// are not quite aligned: its picture is shifted down by `down` of the
// picture's width, turned by `turnDegrees` clockwise and enlarged by `scale`
// about the picture's centre. The true vertical offset between the eyes then
// changes slowly over the picture, by a few pixels.
struct Misalignment {
    double down = 0;
    double turnDegrees = 0;
    double scale = 1;
};

// The misalignment the benches and tests use for a pair taken without a
// rig: 2 pixels down at 1280 wide, a quarter of a degree, 0.4 % larger.
inline constexpr Misalignment kLooseRig{0.0016, 0.25, 1.004};

// A stereo pair with large shifts, from one scene described in units of the
// picture's width, so that the same scene can be rendered at any size: a far
// wall, a ground that slants towards the viewer, and surfaces in front of it
// that hide different parts of what lies behind them from each eye. Shifts
// between the eyes reach from -0.12 to +0.22 of the width; vertical shifts
// are zero unless the right camera is misaligned. Textures mix smooth areas
// with busy ones, and red partly follows green and blue, as in photographs.
// The picture is width x (width * 9 / 16).
SyntheticStereoPair MakeWideStereoPair(int width, const Misalignment& rightCamera = {});

// A harder scene for the red, rendered like the one above: a far wall of one
// motif repeated in tiles a twentieth of the width wide, whose green and blue
// are the same in every tile while its red differs from tile to tile, so that
// a match to the wrong tile takes the wrong red; a ground, and three
// surfaces near the viewer (shifts up to +0.18 of the width against the
// wall's -0.06) beside which each eye sees strips of the wall the other does
// not. The picture is width x (width * 9 / 16).
SyntheticStereoPair MakeMotifStereoPair(int width, const Misalignment& rightCamera = {});

// Red PSNR in dB of `computed` against `truth`, leaving out `margin` pixels on
// every side (the margin the search never writes).
double RedPsnr(const OwnedRaster& computed, const OwnedRaster& truth, int margin);

}  // namespace stereomend::testing
