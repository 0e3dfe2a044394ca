#include "JpegFile.h"

#include <turbojpeg.h>

#include <bit>
#include <memory>
#include <stdexcept>

#include "ErrorText.h"
#include "Messages.h"

namespace stereomend {
namespace {

constexpr std::uint8_t kMarkerStart = 0xFF;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kEndOfImage = 0xD9;

struct TurboJpegDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const Bitmap& picture) {
    // A pixel word in memory is blue, green, red, spare: TurboJPEG's BGRX.
    static_assert(std::endian::native == std::endian::little);
    if (picture.IsEmpty())
        throw std::runtime_error(kNothingToSave);
    const std::unique_ptr<void, TurboJpegDeleter> compressor(tjInitCompress());
    if (!compressor)
        throw std::runtime_error(FilledText(kCannotEncodePicture, "JPEG", tjGetErrorStr2(nullptr)));
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    const auto* pixels = reinterpret_cast<const unsigned char*>(picture.ScanLine(0));
    if (tjCompress2(compressor.get(), pixels, picture.Width(), 4 * picture.Width(), picture.Height(), TJPF_BGRX,
                    &jpeg, &jpegSize, TJSAMP_444, kJpegQuality, TJFLAG_ACCURATEDCT) != 0) {
        tjFree(jpeg);
        throw std::runtime_error(FilledText(kCannotEncodePicture, "JPEG", tjGetErrorStr2(compressor.get())));
    }
    std::vector<std::uint8_t> file(jpeg, jpeg + jpegSize);
    tjFree(jpeg);
    return file;
}

bool JpegReachesItsEnd(std::span<const std::uint8_t> file) {
    std::size_t at = 2;  // after the start-of-image marker
    for (;;) {
        if (at + 1 >= file.size() || file[at] != kMarkerStart)
            return false;
        while (at + 1 < file.size() && file[at + 1] == kMarkerStart)  // fill bytes
            ++at;
        if (at + 1 >= file.size())
            return false;
        const std::uint8_t marker = file[at + 1];
        if (marker == kEndOfImage)
            return true;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {  // markers without a length
            at += 2;
            continue;
        }
        if (at + 3 >= file.size())
            return false;
        const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
        at += 2 + length;
        if (marker == kStartOfScan)
            break;
    }
    for (; at + 1 < file.size(); ++at)
        if (file[at] == kMarkerStart && file[at + 1] == kEndOfImage)
            return true;
    return false;
}

}  // namespace stereomend
