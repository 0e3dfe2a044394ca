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

// Both search kernels sum a window's cost as a flat box plus small boxes over
// its centre ("bumps"): the small window adds, over its centre 3x3, the
// product of 1-2-1 column and row weights less one at the centre; the large
// window adds a 5-wide by 3-high, a 1-wide by 5-high and a 3-wide by 1-high
// box. The build fails if a table and its
// decomposition ever part ways.
constexpr int WithinReach(int value, int reach) { return value >= -reach && value <= reach ? 1 : 0; }

constexpr int SmallWindowWeightByParts(int dx, int dy) {
    const int bumpX = WithinReach(dx, 1) * (dx == 0 ? 2 : 1);
    const int bumpY = WithinReach(dy, 1) * (dy == 0 ? 2 : 1);
    return 1 + bumpX * bumpY - (dx == 0 && dy == 0 ? 1 : 0);
}

constexpr int LargeWindowWeightByParts(int dx, int dy) {
    return 1 + WithinReach(dx, 2) * WithinReach(dy, 1) + WithinReach(dx, 0) * WithinReach(dy, 2) +
           WithinReach(dx, 1) * WithinReach(dy, 0);
}

constexpr bool DecompositionsMatchTheTables() {
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (SmallWindowWeightByParts(dx, dy) != kSmallWindowWeights[dy + 3][dx + 3])
                return false;
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx)
            if (LargeWindowWeightByParts(dx, dy) != kLargeWindowWeights[dy + 6][dx + 6])
                return false;
    return true;
}
static_assert(DecompositionsMatchTheTables());

inline constexpr MatchWindow kSmallWindow{3, &kSmallWindowWeights[0][0]};
inline constexpr MatchWindow kLargeWindow{6, &kLargeWindowWeights[0][0]};

// The sum of a window's weights, which a cost is divided by to compare
// pixels of either window.
template <int kSide>
constexpr std::int32_t WeightSum(const std::int32_t (&weights)[kSide][kSide]) {
    std::int32_t sum = 0;
    for (const auto& row : weights)
        for (const std::int32_t weight : row)
            sum += weight;
    return sum;
}
inline constexpr std::int32_t kSmallWindowWeightSum = WeightSum(kSmallWindowWeights);
inline constexpr std::int32_t kLargeWindowWeightSum = WeightSum(kLargeWindowWeights);
static_assert(kSmallWindowWeightSum == 64 && kLargeWindowWeightSum == 192);

// A cost of the small window (`small`) or the large one per unit of weight.
inline float CostPerWeight(std::int32_t cost, bool small) {
    return static_cast<float>(static_cast<double>(cost) / (small ? kSmallWindowWeightSum : kLargeWindowWeightSum));
}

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

// A pixel whose match may lie beyond the standard search's reach: its
// horizontal offset is at either end of the reach, and it takes the small
// window, so its neighbourhood is textured and the offset was chosen rather
// than left by a tie among flat candidates (ties go to the smallest l, the
// left end). The vertical ends do not count: ordinary noise between the
// pictures' rows reaches them.
constexpr bool MatchedAtReachEdge(int l, const MatchWindow& window) {
    return (l == -kMaxLeftOffset || l == kMaxRightOffset) && window.radius == kSmallWindow.radius;
}

}  // namespace stereomend
