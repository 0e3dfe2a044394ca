#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Raster.h"

namespace stereomend {

// A picture held as pixel words, rows stored top-down. Every picture is kept
// in the 32-bit format whatever file it came from.
class Bitmap {
public:
    // Pixels that sizing adds are white.
    static constexpr PixelWord kNewAreaColour = 0x00FFFFFF;

    Bitmap() = default;
    Bitmap(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsEmpty() const { return width_ == 0 || height_ == 0; }

    // Changing the size keeps the top-left area that the old and the new size
    // share; new area is white.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetSize(int width, int height);

    // The first pixel word of row y, counted from the top. Any other y throws
    // std::runtime_error with kScanLineIndexOutOfRange.
    PixelWord* ScanLine(int y);
    const PixelWord* ScanLine(int y) const;

    // The raster the engine works on; valid until the size changes.
    RasterView View();

    // Replaces the picture with the BMP file's only when the whole read has
    // succeeded; on failure throws and the picture stays as it was.
    void LoadFromFile(const std::string& path);
    // Writes a 32-bit BMP. The file is replaced only when everything was written.
    void SaveToFile(const std::string& path) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<PixelWord> pixels_;
};

}  // namespace stereomend
