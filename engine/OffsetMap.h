#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "LargePageAllocator.h"
#include "Raster.h"

namespace stereomend {

// The offset the search chose for every pixel of a picture, in half pixels:
// vertical k and horizontal l. Pixels the search did not compute hold 0 and
// are not marked as computed.
struct OffsetMap {
    int width = 0;
    int height = 0;
    LargeVector<std::int32_t> vertical;
    LargeVector<std::int32_t> horizontal;
    LargeVector<std::uint8_t> computed;

    OffsetMap() = default;
    OffsetMap(int mapWidth, int mapHeight);
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
};

// How well each computed pixel matched: its best cost divided by its
// window's weight sum, the mean squared green and blue difference per unit of
// weight between its neighbourhood and the place chosen. Pixels the search did
// not compute hold kNoCost.
inline constexpr float kNoCost = -1.0f;

// Kept in blocks of its own size rather than in whole 2 MB pages, as it
// counts towards the memory of the refine step that reads it.
//
// A map made with `withOffsets` also keeps, for the refine step, each
// computed pixel's horizontal offset in half pixels (held to -32767 ...
// 32767), at 2 bytes a pixel rather than the 9 of a whole OffsetMap. A
// search that fills the map keeps that choice.
struct CostMap {
    int width = 0;
    int height = 0;
    std::vector<float> perWeight;
    bool withOffsets = false;
    std::vector<std::int16_t> horizontal;  // empty unless withOffsets

    CostMap() = default;
    CostMap(int mapWidth, int mapHeight, bool keepOffsets = false);
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
    // Sizes the map for a search, every pixel without a cost, keeping
    // whether it keeps offsets.
    void Reset(int mapWidth, int mapHeight) { *this = CostMap(mapWidth, mapHeight, withOffsets); }
    // Keeps a computed pixel's horizontal offset, where the map keeps them.
    void KeepOffset(std::size_t at, int offset) {
        if (withOffsets)
            horizontal[at] = static_cast<std::int16_t>(std::clamp(offset, -32767, 32767));
    }
};

// A grey picture of the costs: black where the match is sure (cost 0), white
// at the highest cost found; pixels without a cost (the margin) in a blue
// that no grey takes. `picture` must have the map's size.
void DrawCosts(const CostMap& costs, const RasterView& picture);

// A grey picture of the horizontal offsets: the smallest offset used is
// darkest, the largest white; pixels without an offset are black.
// `picture` must have the map's size.
void DrawHorizontalOffsets(const OffsetMap& offsets, const RasterView& picture);

}  // namespace stereomend
