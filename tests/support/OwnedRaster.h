/*
 * Holds a picture in one vector and reaches its pixels through a view that hides the row order, so
 * At, copying and comparison all work in picture coordinates.
 */
#pragma once

#include <vector>

#include "Raster.h"

namespace stereomend::testing {

// A raster that owns its pixels, stored top-down or bottom-up, for tests and
// benchmarks.
class OwnedRaster {
public:
    OwnedRaster(int width, int height, PixelWord fill = 0, bool bottomUp = false)
        : width_(width), height_(height), bottomUp_(bottomUp),
          pixels_(static_cast<std::size_t>(width) * height, fill) {}

    RasterView View() {
        // An empty bottom-up raster has no last row to start from, so it takes the top-down view.
        if (!bottomUp_ || height_ == 0)
            return RasterView{pixels_.data(), width_, width_, height_};
        // Starts at the last stored row and steps backwards: at 4 x 3 pixels, row 0 begins at
        // index 8, row 1 at 4 and row 2 at 0.
        return RasterView{pixels_.data() + static_cast<std::ptrdiff_t>(height_ - 1) * width_, -width_, width_,
                          height_};
    }
    PixelWord& At(int x, int y) { return View().At(x, y); }
    PixelWord At(int x, int y) const { return const_cast<OwnedRaster*>(this)->View().At(x, y); }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The same picture stored in the given row order.
    OwnedRaster WithRowOrder(bool bottomUp) const {
        OwnedRaster copy(width_, height_, 0, bottomUp);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                copy.At(x, y) = At(x, y);
        return copy;
    }

    // Row order does not count, but the whole word does, spare top byte included.
    bool operator==(const OwnedRaster& other) const {
        if (width_ != other.width_ || height_ != other.height_)
            return false;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (At(x, y) != other.At(x, y))
                    return false;
        return true;
    }

private:
    int width_;
    int height_;
    bool bottomUp_;
    std::vector<PixelWord> pixels_;
};

}  // namespace stereomend::testing
