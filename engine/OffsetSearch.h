#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "OffsetKernel.h"
#include "Raster.h"

namespace stereomend {

// The offset the search chose for every pixel of a picture, in half pixels:
// vertical k and horizontal l. Pixels the search did not compute hold 0 and
// are not marked as computed.
struct OffsetMap {
    int width = 0;
    int height = 0;
    std::vector<std::int32_t> vertical;
    std::vector<std::int32_t> horizontal;
    std::vector<std::uint8_t> computed;

    OffsetMap() = default;
    OffsetMap(int mapWidth, int mapHeight);
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
};

// A rectangle of offsets: k from kFirst to kLast and l from lFirst to lLast.
struct OffsetBox {
    int kFirst;
    int kLast;
    int lFirst;
    int lLast;

    bool IsEmpty() const { return kFirst > kLast || lFirst > lLast; }
    OffsetBox Within(const OffsetBox& other) const;
};

// The anaglyph and the half-pixel picture of one picture size, laid out for
// the offset kernel: green and blue packed in one word, the half-pixel
// picture split into its even and odd columns, all with a border of zeros
// wide enough for any candidate a tile may try. Also which window each pixel
// takes.
class SearchPictures {
public:
    SearchPictures(const RasterView& anaglyph, const RasterView& upsampled);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool SmallWindowAt(int x, int y) const { return smallWindow_[static_cast<std::size_t>(y) * width_ + x] != 0; }

    const std::int32_t* AnaglyphAt(int x, int y) const;
    std::ptrdiff_t AnaglyphStride() const { return anaglyphStride_; }
    // Column 2x + parity of half-pixel row `row`.
    const std::int32_t* UpsampledAt(int parity, int x, int row) const;
    std::ptrdiff_t UpsampledStride() const { return upsampledStride_; }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> smallWindow_;
    std::ptrdiff_t anaglyphStride_;
    std::vector<std::int32_t> anaglyph_;
    std::ptrdiff_t upsampledStride_;
    std::vector<std::int32_t> upsampledEven_;
    std::vector<std::int32_t> upsampledOdd_;
};

// The candidates of pixel (x, y): it fills up to kMaxOffsetBoxes boxes and
// returns how many. Boxes may overlap; each candidate is tried once.
inline constexpr int kMaxOffsetBoxes = 9;
using CandidatesOfPixel = std::function<int(int x, int y, OffsetBox* boxes)>;

// The best candidate of every pixel of a tile, with the standard search's
// cost, windows and tie rule: the lowest cost, and among equal costs the
// smallest k, then the smallest l. Holds the working memory of one thread.
class OffsetTileSearch {
public:
    OffsetTileSearch();
    ~OffsetTileSearch();
    OffsetTileSearch(const OffsetTileSearch&) = delete;
    OffsetTileSearch& operator=(const OffsetTileSearch&) = delete;

    // Searches columns firstColumn.. and rows firstRow.. (at most a tile)
    // and writes the choices into `offsets`. Every candidate a pixel gets
    // must keep its windows inside the pictures.
    void Search(const SearchPictures& pictures, int firstColumn, int firstRow, int columnCount, int rowCount,
                const CandidatesOfPixel& candidatesOf, OffsetMap& offsets);

private:
    struct Scratch;
    std::unique_ptr<Scratch> scratch_;

};

}  // namespace stereomend
