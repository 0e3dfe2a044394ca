#pragma once

#include <cstdint>
#include <vector>

#include "Raster.h"

namespace stereomend {

// How strongly the anaglyph's green and blue vary around each pixel; the search
// picks its window size from it. Entry (x, y) belongs to anaglyph pixel
// (x + 1, y + 1): the largest gradient energy of the four energy cells that
// touch that pixel's upper-left corner.
class TextureMap {
public:
    explicit TextureMap(const RasterView& anaglyph);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Texture of anaglyph pixel (x, y); needs 1 <= x <= W - 2 and 1 <= y <= H - 2.
    std::int32_t TextureAt(int x, int y) const { return values_[(y - 1) * width_ + (x - 1)]; }

private:
    int width_;
    int height_;
    std::vector<std::int32_t> values_;
};

}  // namespace stereomend
