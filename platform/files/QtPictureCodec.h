#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "PictureFormat.h"

namespace stereomend {

// Decodes a PNG, JPEG, TIFF or WebP file with Qt's image readers. Colour
// values are taken as stored: no colour profile or gamma is applied, 16-bit
// channels are rounded to 8 bits, alpha is dropped (bits 24-31 are 0) and
// grey is spread to three equal channels. A camera's orientation tag is
// applied: JPEG's and TIFF's by Qt, PNG's eXIf chunk and WebP's EXIF chunk
// here. The size is checked against maxPixels from the header, before
// anything is decoded.
//
// A JPEG file that ends early loads with the rows its data did not reach
// as zeros, counted in `report` when given; short files of the other formats
// are refused, as their readers give no partial picture.
//
// Throws std::runtime_error with kPictureTooLarge, or kPictureFileDamaged
// naming `path` (as a full path) and saying what is wrong.
Bitmap DecodeWithQt(std::span<const std::uint8_t> file, PictureFormat format, const std::string& path,
                    LoadReport* report = nullptr, std::int64_t maxPixels = Bitmap::kMaxPixelCount);

// The width and height in a PNG, JPEG, TIFF or WebP file's header, read from
// the open file `fd` without reading its picture data; nothing when the
// header does not tell them (DecodeWithQt then says what is wrong). Throws
// std::runtime_error with kPictureTooLarge beyond Bitmap::kMaxPixelCount.
std::optional<PictureSize> QtPictureSize(int fd, PictureFormat format);

// The picture as a PNG or TIFF file (8 bits per channel, RGB, lossless; TIFF
// compressed with LZW). Throws std::runtime_error with kCannotEncodePicture.
std::vector<std::uint8_t> EncodeWithQt(const Bitmap& picture, PictureFormat format);

}  // namespace stereomend
