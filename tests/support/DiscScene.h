#pragma once

#include <cstdint>

#include "SyntheticScene.h"

namespace stereomend::testing {

// A stereo pair of coloured discs on a background of blurred noise, like a
// poster of stickers or a table of scattered things: the background's three
// channels are noise of their own (its red does not follow its green and
// blue), each disc is flat in one colour whose green follows its red in some
// measure, and discs overlap. The background shifts by a fiftieth of the
// width between the eyes. With `discsAtOwnDepth` each disc stands in front
// of it by up to a further twenty-fifth, nearer discs over farther ones, so
// that each eye sees strips the other does not; without it every disc lies
// flat on the background. Disc count and size grow with the picture: 150 discs
// of radius 4 to 30 pixels at 400 x 300.
SyntheticStereoPair MakeDiscStereoPair(int width, int height, std::uint32_t seed, bool discsAtOwnDepth);

}  // namespace stereomend::testing
