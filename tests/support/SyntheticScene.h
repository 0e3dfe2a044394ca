#pragma once

#include <cstdint>

#include "OwnedRaster.h"

namespace stereomend::testing {

// A stereo pair rendered from a made-up scene: a gently shaded background and
// textured rectangles in front of it, each at its own horizontal disparity
// (whole and half pixels, some to the left and some to the right). A scene
// point seen at right-picture column x is seen at left-picture column
// x + disparity, so the search should find it at offset l = 2 * disparity.
struct SyntheticStereoPair {
    OwnedRaster left;
    OwnedRaster right;
    OwnedRaster anaglyph;  // the left picture's red with the right picture's green and blue
};

// How the scene's textures are coloured: each channel with its own texture
// (a hard case for anything that relates the channels), or one texture in
// each layer's own tint, as in photographs, where the channels rise and fall
// together.
enum class SceneColours { Independent, Photographic };

SyntheticStereoPair MakeSyntheticStereoPair(int width, int height, std::uint32_t seed,
                                            SceneColours colours = SceneColours::Independent);

}  // namespace stereomend::testing
