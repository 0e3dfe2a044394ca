#pragma once

#include <optional>
#include <string>

#include "Bitmap.h"
#include "PictureFormat.h"

namespace stereomend {

// How a stereo pair is put into one file.
enum class StereoLayout {
    Parallel,   // side by side, left | right
    CrossEyed,  // side by side, right | left
    OverUnder,  // left above right
    Jps,        // a cross-eyed side-by-side JPEG, named .jps
    Mpo,        // two JPEGs in one multi-picture file, named .mpo
};

// The layout a ".jps" or ".mpo" name (in any case) brings, or nothing.
std::optional<StereoLayout> StereoLayoutOfName(const std::string& path);

// The two pictures in one: side by side or one above the other. JPS is
// composed cross-eyed; MPO has no single picture (std::invalid_argument).
// Throws std::runtime_error with kStereoPairSizeMismatch when the pictures
// differ in size, kNothingToSave when they are empty and kPictureTooLarge
// when the pair would exceed the pixel limit.
Bitmap ComposeStereoPair(const Bitmap& left, const Bitmap& right, StereoLayout layout);

// Writes the pair as one file through the same safe saving as any picture:
// `format` is the file format of the side-by-side and over-under layouts;
// JPS and MPO are always JPEG. Throws as ComposeStereoPair and as saving does.
void SaveStereoPair(const Bitmap& left, const Bitmap& right, const std::string& path, StereoLayout layout,
                    PictureFormat format);

}  // namespace stereomend
