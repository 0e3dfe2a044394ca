#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Bitmap.h"

namespace stereomend {

// Quality of the JPEG files written: high enough that a stereo pair keeps
// its fine detail.
inline constexpr int kJpegQuality = 95;

// The picture as a baseline JPEG file at kJpegQuality, with full-resolution
// colour (4:4:4): red-cyan and stereo pictures show subsampled colour as
// coloured fringes. Written with libjpeg-turbo, because Qt's JPEG writer
// always halves the colour resolution. Throws std::runtime_error with
// kNothingToSave for an empty picture and kCannotEncodePicture otherwise.
std::vector<std::uint8_t> EncodeJpeg(const Bitmap& picture);

// Whether the JPEG data goes on up to its end-of-picture marker, as a file
// cut short does not: the marker segments before the first scan are walked
// by their lengths, and the scans after it are searched for the marker
// (their own 0xFF bytes are always followed by 0x00 or a restart number).
bool JpegReachesItsEnd(std::span<const std::uint8_t> file);

// How many rows of a sequential JPEG, as stored (before any orientation tag
// is applied), were decoded from the file's data before it ran out: the rows
// of the band being decoded when it ran out count as not reached. Nothing
// when the data runs out within the header, or when the file is progressive:
// its first scans already cover every row, coarsely, so no row is whole.
std::optional<int> JpegRowsReached(std::span<const std::uint8_t> file);

// The data of a JPEG file's Exif segment, "Exif\0\0" first, or nothing.
std::span<const std::uint8_t> JpegExif(std::span<const std::uint8_t> file);

}  // namespace stereomend
