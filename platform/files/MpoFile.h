#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace stereomend {

// A stereo pair as a multi-picture (MPO) file of the Camera & Imaging
// Products Association's Multi-Picture Format: the left and then the right
// JPEG, one after the other, each with an APP2 "MPF" segment right after its
// start-of-image marker. The first one's segment holds the index of both
// pictures (type "multi-frame disparity", the first one the representative
// picture); each one's attributes give its number, counted from the left, so
// the second is the right view. The JPEGs' own JFIF segments are left out:
// a multi-picture file's pictures follow Exif, not JFIF.
std::vector<std::uint8_t> AssembleMpo(std::span<const std::uint8_t> leftJpeg, std::span<const std::uint8_t> rightJpeg);

}  // namespace stereomend
