#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "LargePageAllocator.h"
#include "PictureFormat.h"
#include "Raster.h"

namespace stereomend {

// What a load found besides the picture.
struct LoadReport {
    // Rows that the file ended before (they were read as zeros): 0 for a
    // whole file.
    int missingRows = 0;
    // The rows the file holds, as stored: the picture's height, unless an
    // orientation tag turned it a quarter.
    int fileRows = 0;
};

// A picture's width and height, as a file's header gives them.
struct PictureSize {
    int width = 0;
    int height = 0;
};

// Called with the size a picture file's header gives before the picture is
// read (and with the size read, to be sure); throws to refuse the picture.
using PictureSizeCheck = std::function<void(const PictureSize& size)>;

// A picture held as pixel words, rows stored top-down. Every picture is kept
// in the 32-bit format whatever file it came from.
class Bitmap {
public:
    // Pixels that sizing adds are white.
    static constexpr PixelWord kNewAreaColour = 0x00FFFFFF;
    // The most pixels a bitmap may hold: 2^29 words, 2 GiB. The largest bitmap
    // a run makes is the upsampled left picture, nearly four times the left
    // one, so this lets a 134-megapixel photograph through a whole run, while
    // every pixel index stays below 2^31 and the saved file's size fits its
    // 32-bit field. Sizing beyond it throws kPictureTooLarge before allocating.
    static constexpr std::int64_t kMaxPixelCount = std::int64_t{1} << 29;

    Bitmap() = default;
    Bitmap(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsEmpty() const { return width_ == 0 || height_ == 0; }

    // Changing the size keeps the top-left area that the old and the new size
    // share; new area is white. Throws std::runtime_error with kPictureTooLarge
    // beyond kMaxPixelCount pixels, leaving the bitmap as it was.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetSize(int width, int height);
    // A white picture of this size in place of the old one, whose memory is
    // given back first; throws like SetSize, leaving the bitmap empty then.
    void Recreate(int width, int height);

    // The first pixel word of row y, counted from the top. Any other y throws
    // std::runtime_error with kScanLineIndexOutOfRange.
    PixelWord* ScanLine(int y);
    const PixelWord* ScanLine(int y) const;

    // The raster the engine works on; valid until the size changes.
    RasterView View();

    // Replaces the picture with the file's only when the whole read has
    // succeeded; on failure throws std::runtime_error with one of the texts of
    // Messages.h and the picture stays as it was. The content decides the
    // format, whatever the name: PNG, JPEG, TIFF and WebP go to Qt's readers
    // (see DecodeWithQt), everything else to our BMP reader. A BMP file that
    // ends early still loads (the missing part reads as zeros); the report
    // says how much was missing. Only the file's first bytes are read
    // before its header's size has passed the pixel limit and `checkSize`:
    // neither a file of junk nor a small file claiming a huge picture costs
    // more than that.
    LoadReport LoadFromFile(const std::string& path, const PictureSizeCheck& checkSize = {});
    // Writes a 32-bit BMP. The file is replaced only when everything was
    // written; on failure throws and an earlier file of that name stays whole
    // (but for what SaveFileSafely writes in place: devices, pipes, open
    // descriptors, and a writable file in a folder that takes no new file,
    // which is kept whole unless the program is stopped while writing).
    void SaveToFile(const std::string& path) const;
    // The same in any format CanWrite allows: BMP as above, PNG and TIFF
    // lossless, JPEG at high quality without colour subsampling.
    void SaveToFile(const std::string& path, PictureFormat format) const;

private:
    int width_ = 0;
    int height_ = 0;
    PixelVector pixels_;
};

}  // namespace stereomend
