#pragma once

#include <cstdint>

namespace stereomend {

// The search compares neighbourhoods through a weighted square window: 7x7
// where the anaglyph is textured, 13x13 where it is flat. Rows are the
// vertical offset dy from -radius to radius, columns the horizontal offset dx.
inline constexpr std::int32_t kSmallWindowWeights[7][7] = {
    {1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1},
    {1, 1, 2, 3, 2, 1, 1},
    {1, 1, 3, 4, 3, 1, 1},
    {1, 1, 2, 3, 2, 1, 1},
    {1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1},
};

// Not symmetric under exchanging dx and dy: the 2s reach two columns out in
// rows -1..1 but stay in the centre column in rows -2 and 2.
inline constexpr std::int32_t kLargeWindowWeights[13][13] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 2, 2, 3, 2, 2, 1, 1, 1, 1},
    {1, 1, 1, 1, 2, 3, 4, 3, 2, 1, 1, 1, 1},
    {1, 1, 1, 1, 2, 2, 3, 2, 2, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

struct MatchWindow {
    int radius;
    const std::int32_t* weights;  // (2 * radius + 1)^2 entries, row by row

    std::int32_t Weight(int dx, int dy) const {
        return weights[(dy + radius) * (2 * radius + 1) + (dx + radius)];
    }
};

inline constexpr MatchWindow kSmallWindow{3, &kSmallWindowWeights[0][0]};
inline constexpr MatchWindow kLargeWindow{6, &kLargeWindowWeights[0][0]};

// A texture above this takes the small window; exactly this value still takes
// the large one.
inline constexpr std::int32_t kTextureThreshold = 128;

inline constexpr const MatchWindow& WindowForTexture(std::int32_t texture) {
    return texture > kTextureThreshold ? kSmallWindow : kLargeWindow;
}

// The search leaves a margin of this many pixels on every side unwritten.
inline constexpr int kSearchMargin = 16;
// Offsets are counted in half pixels of the left picture.
inline constexpr int kMaxVerticalOffset = 5;
inline constexpr int kMaxLeftOffset = 40;
inline constexpr int kMaxRightOffset = 50;

}  // namespace stereomend
