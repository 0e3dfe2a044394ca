#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace stereomend {

// The picture file formats the program reads; all but WebP are also written.
enum class PictureFormat { Bmp, Png, Jpeg, Tiff, WebP };

// The format's name as messages show it: "BMP", "PNG", "JPEG", "TIFF", "WebP".
const char* PictureFormatName(PictureFormat format);

// The format a file's content is in, judged by its first bytes (TIFF and
// BigTIFF in either byte order; JPEG from its first two). Whatever is
// not recognised as PNG, JPEG, TIFF or WebP is taken for BMP, so that the BMP
// reader gives its own refusal for it (an empty or text file included).
PictureFormat PictureFormatOfContent(std::span<const std::uint8_t> file);

// The name's extension in lower case, with its dot (".png"), or "" for none.
std::string LowerCaseExtension(const std::string& path);

// The format a file name's extension names (".bmp", ".png", ".jpg", ".jpeg",
// ".tif", ".tiff", ".webp", in any case), or nothing for another extension or
// none.
std::optional<PictureFormat> PictureFormatOfName(const std::string& path);

// The formats pictures are saved in.
bool CanWrite(PictureFormat format);

}  // namespace stereomend
