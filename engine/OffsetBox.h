#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace stereomend {

// A rectangle of offsets in half pixels: vertical k from kFirst to kLast and
// horizontal l from lFirst to lLast.
struct OffsetBox {
    int kFirst;
    int kLast;
    int lFirst;
    int lLast;

    bool IsEmpty() const { return kFirst > kLast || lFirst > lLast; }
    OffsetBox Within(const OffsetBox& other) const {
        return {std::max(kFirst, other.kFirst), std::min(kLast, other.kLast), std::max(lFirst, other.lFirst),
                std::min(lLast, other.lLast)};
    }
    // The smallest box that holds this one and `other`.
    OffsetBox Around(const OffsetBox& other) const {
        return {std::min(kFirst, other.kFirst), std::max(kLast, other.kLast), std::min(lFirst, other.lFirst),
                std::max(lLast, other.lLast)};
    }
    // The empty box: Around() of it and any box is that box.
    static constexpr OffsetBox Nothing() {
        return {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                std::numeric_limits<int>::min()};
    }
    // All four compared at once, two sides to a 64-bit word: lists of boxes
    // are compared box by box, and the first unequal side is hard to predict.
    bool operator==(const OffsetBox& other) const {
        std::uint64_t mine[2];
        std::uint64_t theirs[2];
        std::memcpy(mine, this, sizeof mine);
        std::memcpy(theirs, &other, sizeof theirs);
        return ((mine[0] ^ theirs[0]) | (mine[1] ^ theirs[1])) == 0;
    }
};

static_assert(sizeof(OffsetBox) == 2 * sizeof(std::uint64_t), "a box is four sides without padding");

}  // namespace stereomend
