/*
 * Tells picture formats apart in two independent ways, by a file's first bytes and by its name's
 * extension, and gives each format's display name and whether it can be written. The content test
 * falls back to BMP, while the name test returns nothing when no extension matches. The functions
 * share no state and can be called in any order.
 */
#include "PictureFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

namespace stereomend {
namespace {

// The length is checked first, so memcmp never reads past the end of a short or empty file.
bool HasAt(std::span<const std::uint8_t> file, std::size_t at, std::string_view signature) {
    return file.size() >= at + signature.size() &&
           std::memcmp(file.data() + at, signature.data(), signature.size()) == 0;
}

}  // namespace

const char* PictureFormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::Bmp:
        return "BMP";
    case PictureFormat::Png:
        return "PNG";
    case PictureFormat::Jpeg:
        return "JPEG";
    case PictureFormat::Tiff:
        return "TIFF";
    case PictureFormat::WebP:
        return "WebP";
    }
    return "";
}

PictureFormat PictureFormatOfContent(std::span<const std::uint8_t> file) {
    using namespace std::string_view_literals;
    if (HasAt(file, 0, "\x89PNG\r\n\x1A\n"sv))
        return PictureFormat::Png;
    // A JPEG file cut off right after its first marker is still one.
    if (HasAt(file, 0, "\xFF\xD8"sv))
        return PictureFormat::Jpeg;
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    if (HasAt(file, 0, "II*\0"sv) || HasAt(file, 0, "MM\0*"sv) || HasAt(file, 0, "II+\0"sv) ||
        HasAt(file, 0, "MM\0+"sv))
        return PictureFormat::Tiff;
    // Bytes 4 to 7 hold the RIFF chunk's size, which varies by file, so they are skipped.
    if (HasAt(file, 0, "RIFF"sv) && HasAt(file, 8, "WEBP"sv))
        return PictureFormat::WebP;
    return PictureFormat::Bmp;
}

// Only the last extension counts: "a.tar.PNG" gives ".png", and a file named just ".png" gives "".
std::string LowerCaseExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::optional<PictureFormat> PictureFormatOfName(const std::string& path) {
    // The array size must match the rows: a spare one would have an empty name, match a path
    // without extension and return Bmp.
    static constexpr std::array<std::pair<std::string_view, PictureFormat>, 7> kExtensions{{
        {".bmp", PictureFormat::Bmp},
        {".png", PictureFormat::Png},
        {".jpg", PictureFormat::Jpeg},
        {".jpeg", PictureFormat::Jpeg},
        {".tif", PictureFormat::Tiff},
        {".tiff", PictureFormat::Tiff},
        {".webp", PictureFormat::WebP},
    }};
    const std::string extension = LowerCaseExtension(path);
    for (const auto& [name, format] : kExtensions)
        if (extension == name)
            return format;
    return std::nullopt;
}

bool CanWrite(PictureFormat format) { return format != PictureFormat::WebP; }

}  // namespace stereomend
