#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Bitmap.h"

namespace stereomend {

// The largest file LoadFromFile reads: a picture at the pixel limit with
// 32 bits per pixel, plus room for headers and an oversized colour table.
// No BMP file beyond it can hold a picture the bitmap may take.
inline constexpr std::int64_t kMaxBmpFileSize = 4 * Bitmap::kMaxPixelCount + (std::int64_t{64} << 20);

// Decodes a whole Windows or OS/2 BMP file: 12-byte or 40-byte-and-longer
// information headers; 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed,
// with bit-field masks, or run-length compressed at 4 and 8 bits.
//
// Pixel data that ends early reads as zero bytes; pixels a run-length image
// never reaches get colour 0 of its table. A 32-bit file's fourth byte becomes
// bits 24-31 of the pixel word; all other depths give 0 there.
//
// `missingRows`, when given, receives the number of rows the data ended
// before: rows whose pixels are not all in the file, or, in a run-length
// image, rows the data never reached because it ended without its
// end-of-picture code.
//
// Throws std::runtime_error with kBitmapNotValid, kStreamReadError or, for
// pictures of more than maxPixels pixels, kPictureTooLarge; nothing is
// allocated for the picture before its size has been checked.
Bitmap DecodeBmp(std::span<const std::uint8_t> file, std::int64_t maxPixels = Bitmap::kMaxPixelCount,
                 int* missingRows = nullptr);

// The width and height a BMP file's headers give, checked as DecodeBmp checks
// them, from the file's first bytes `head` of `fileSize` in all, so that a
// file of junk or one claiming a huge picture is refused before the rest is
// read. Nothing when `head` ends inside the headers but the file does not.
// Throws as DecodeBmp.
std::optional<PictureSize> BmpPictureSize(std::span<const std::uint8_t> head, std::int64_t fileSize,
                                          std::int64_t maxPixels = Bitmap::kMaxPixelCount);

}  // namespace stereomend
