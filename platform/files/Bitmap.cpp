/*
 * Holds a picture's pixels in one block, rows packed without padding, and moves them between
 * memory and files. The sized constructor, the setters and Recreate all go through SetSize, which
 * enforces the limit and rebuilds the block. Loading finds the format from the file's head and
 * lets the caller refuse the size before the whole file is read and decoded.
 */
#include "Bitmap.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "Messages.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "FileAccess.h"
#include "JpegFile.h"
#include "QtPictureCodec.h"

namespace stereomend {

// The refusal text states the limit in figures.
static_assert(Bitmap::kMaxPixelCount == 536870912);

Bitmap::Bitmap(int width, int height) { SetSize(width, height); }

void Bitmap::SetWidth(int width) { SetSize(width, height_); }

void Bitmap::SetHeight(int height) { SetSize(width_, height); }

void Bitmap::SetSize(int width, int height) {
    if (width < 0 || height < 0)
        throw std::invalid_argument("Bitmap: negative size");
    if (width == width_ && height == height_)
        return;
    // The product is taken in 64 bits, since 65536 by 65536 would overflow an int.
    if (static_cast<std::int64_t>(width) * height > kMaxPixelCount)
        throw std::runtime_error(kPictureTooLarge);
    // The new block is filled aside, so a failed allocation leaves the old picture and its size
    // untouched.
    PixelVector resized(static_cast<std::size_t>(width) * height, kNewAreaColour);
    const int keptWidth = std::min(width, width_);
    const int keptHeight = std::min(height, height_);
    // The row length is also the stride, so rows move one by one: widening from 4 to 6 takes row 1
    // from index 4 to index 6.
    for (int y = 0; y < keptHeight; ++y)
        std::copy_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_, keptWidth,
                    resized.begin() + static_cast<std::ptrdiff_t>(y) * width);
    pixels_ = std::move(resized);
    width_ = width;
    height_ = height;
}

void Bitmap::Recreate(int width, int height) {
    *this = Bitmap();
    // The size is 0 by 0 here, so asking for the former size again still gives a white picture
    // instead of taking SetSize's early return.
    SetSize(width, height);
}

PixelWord* Bitmap::ScanLine(int y) {
    return const_cast<PixelWord*>(static_cast<const Bitmap&>(*this).ScanLine(y));
}

const PixelWord* Bitmap::ScanLine(int y) const {
    if (y < 0 || y >= height_)
        throw std::runtime_error(kScanLineIndexOutOfRange);
    return pixels_.data() + static_cast<std::ptrdiff_t>(y) * width_;
}

RasterView Bitmap::View() { return RasterView{pixels_.data(), width_, width_, height_}; }

LoadReport Bitmap::LoadFromFile(const std::string& path, const PictureSizeCheck& checkSize) {
    // Enough for the headers of any BMP file, and for the signatures of the
    // other formats, whose readers look for their headers themselves.
    constexpr std::size_t kHeadBytes = 64 * 1024;
    const FileToRead file(path);
    const LargeVector<std::uint8_t> head = file.ReadStart(kHeadBytes);
    const PictureFormat format = PictureFormatOfContent(head);
    // A BMP whose headers reach past the head gives no size here; the check then waits until the
    // picture is decoded.
    const std::optional<PictureSize> claimed =
        format == PictureFormat::Bmp ? BmpPictureSize(head, file.Size()) : QtPictureSize(file.Fd(), format);
    if (claimed && checkSize)
        checkSize(*claimed);

    // A file of another format beyond this size would hold a picture beyond
    // the pixel limit too, short of a raw 16-bit TIFF.
    const LargeVector<std::uint8_t> bytes = file.ReadAll(kMaxBmpFileSize);
    LoadReport report;
    Bitmap loaded = format == PictureFormat::Bmp ? DecodeBmp(bytes, kMaxPixelCount, &report.missingRows)
                                                 : DecodeWithQt(bytes, format, path, &report);
    // DecodeBmp reports only missing rows, so for a BMP the decoded height fills this in.
    if (report.fileRows == 0)
        report.fileRows = loaded.Height();
    // The header may have told nothing, or the file changed since.
    if (checkSize)
        checkSize(PictureSize{loaded.Width(), loaded.Height()});
    *this = std::move(loaded);
    return report;
}

void Bitmap::SaveToFile(const std::string& path) const { SaveBmpFile(*this, path); }

void Bitmap::SaveToFile(const std::string& path, PictureFormat format) const {
    if (format == PictureFormat::Bmp)
        return SaveBmpFile(*this, path);
    if (!CanWrite(format))
        throw std::invalid_argument("Bitmap::SaveToFile: a format that is only read");
    if (IsEmpty())
        throw std::runtime_error(kNothingToSave);
    // Encoding finishes before the target path is touched, so a failure in it leaves an earlier
    // file alone.
    const std::vector<std::uint8_t> file =
        format == PictureFormat::Jpeg ? EncodeJpeg(*this) : EncodeWithQt(*this, format);
    SaveFileSafely(path, [&file](int fd) { WriteAll(fd, file.data(), file.size()); });
}

}  // namespace stereomend
