#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Bitmap.h"

namespace stereomend {

inline constexpr int kBmpHeaderSize = 54;

// The file and information headers of the 32-bit, bottom-up file written for
// a width x height picture; no colour table and no masks follow.
std::array<std::uint8_t, kBmpHeaderSize> Bmp32Headers(int width, int height);

// Writes the picture as a 32-bit BMP file to the open descriptor: headers,
// then the rows bottom row first, each pixel word little-endian. Throws
// std::runtime_error with kStreamWriteError when a write fails.
void WriteBmp(const Bitmap& picture, int fd);

// Saves the picture through SaveFileSafely (see there how each kind of target
// is written), so that a failure leaves any earlier file whole. Throws
// std::runtime_error with kNothingToSave for an empty picture, and FileError
// with kCannotCreateFile when the file cannot be created or put in place and
// kStreamWriteError when writing fails.
void SaveBmpFile(const Bitmap& picture, const std::string& path);

}  // namespace stereomend
