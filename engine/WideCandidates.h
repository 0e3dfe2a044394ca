#pragma once

#include <cstdint>

#include "LargePageAllocator.h"
#include "OffsetBox.h"
#include "OffsetMap.h"
#include "OffsetSearch.h"

namespace stereomend {

// How far the wide search looks: horizontal shifts up to a quarter of the
// picture's width either way, vertical ones up to 2 % of its height (both at
// least the standard search's reach), at half-pixel precision.
inline constexpr int kWideReachWidthDivisor = 4;
inline constexpr int kWideReachHeightPercent = 2;

// How far a finer level looks around each doubled coarse offset, in half
// pixels: up and down around the offset of the pixel's own coarse pixel and
// around those of its neighbours, and left and right around all of them. The
// levels above the finest look further to the sides, where the coarse offsets
// of depth edges err most, and far enough up and down around the pixel's own
// offset to mend a coarse vertical offset; at the finest level the doubled
// vertical offsets need only settling to the half pixel, and most of the
// search's time is spent there.
struct RefineReach {
    int vertical;
    int neighbourVertical;
    int horizontal;
};
inline constexpr RefineReach kWideRefineCoarser{3, 1, 14};
inline constexpr RefineReach kWideRefineFinest{1, 1, 6};

// The offsets the wide search may try anywhere in a picture of this size.
OffsetBox WideReach(int width, int height);

// `coarser` with its vertical offsets settled inside `area`: a pixel whose
// vertical offset differs from the median of the 3 x 3 pixels around it (the
// area's edge pixels repeated past its sides) takes the whole offset of the
// first pixel among them, in row order, whose vertical offset is that median
// and whose horizontal offset lies nearest its own. Over a photograph the
// true vertical offset changes only slowly, while where the pictures are
// smooth or alike the coarse levels choose it almost at random; a stray one
// then seeds its finer pixels with the wrong rows, most where a loose rig
// makes it other than 0. Each seed stays an offset that some coarse pixel
// chose.
OffsetMap SettleVerticalOffsets(const OffsetMap& coarser, const SearchArea& area, int threadCount);

// The offsets pixel (x, y) of a level may take: its matched point inside the
// half-pixel picture, within `reach`.
OffsetBox AllowedOffsets(int x, int y, int width, int height, const OffsetBox& reach);

// What is known of each pixel of a coarser level's area besides its offset,
// one byte each: whether the offset lies at an edge of what that pixel could
// take (near the pictures' sides the finer level sees further, so a box from
// it reaches as far as the finer pixel may go in that direction), and whether
// the four pixels of the finer level's 2 x 2 block below it all try the same
// boxes: those of the doubled offsets around it, unchanged inside what each
// of them may take.
enum CoarseFlag : std::uint8_t {
    kKFirstEdge = 1,
    kKLastEdge = 2,
    kLFirstEdge = 4,
    kLLastEdge = 8,
    kAnyEdge = 15,
    kBlockAlike = 16,
};

// A finer level whose candidates come from the offsets its coarser level
// chose: the finer level's size, reach and refine reach, the coarser
// level's offsets and searched area, and its flags (CoarseFlags).
struct RefineLevel {
    int width;
    int height;
    OffsetBox reach;
    RefineReach refine;
    const OffsetMap* coarser;
    SearchArea coarseArea;
    const std::uint8_t* flags;
};

// The flags of every pixel of `level.coarseArea`, indexed like the coarser
// map (`level.flags` is not read).
LargeVector<std::uint8_t> CoarseFlags(const RefineLevel& level, int threadCount);

// The rule of the wide search's finer levels: the boxes of offsets pixel
// (x, y) tries, one around the doubled offset of its coarse pixel and of each
// of that pixel's eight neighbours (neighbours past the coarse area's sides
// repeat its edge pixels). Each box lies within what the pixel may take, and
// reaches that far where the coarse offset lay at an edge of what its coarse
// pixel could take. Fills kMaxPixelBoxes boxes and returns their count, or
// returns kSameAsBlockStart when the pixel's 2 x 2 block shares the boxes of
// its first pixel.
int RefineBoxesOfPixel(const RefineLevel& level, int x, int y, OffsetBox* boxes);

}  // namespace stereomend
