#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace stereomend {

// The k-th largest (from 1) of some values that are not negative, and how
// many of those equal to it come k-th or before in that order.
struct RankedValue {
    float value;
    std::int64_t kept;
};

// Found by the values' bits, highest first, without a copy of the values: a
// float that is not negative orders like its bits. `forEach(visit)` calls
// visit(value) for each value; it is called three times, each time with the
// same values. k must lie between 1 and their count.
template <typename ForEach>
RankedValue KthLargest(std::int64_t k, const ForEach& forEach) {
    std::uint32_t known = 0;  // the bits found so far
    int knownBits = 0;
    std::int64_t rank = k;  // among the values that share those bits
    for (const int bits : {11, 11, 10}) {
        const int shift = 32 - knownBits - bits;
        const std::uint32_t knownMask = knownBits == 0 ? 0 : ~std::uint32_t{0} << (32 - knownBits);
        std::array<std::int64_t, 1 << 11> counts{};
        forEach([&](float value) {
            const auto key = std::bit_cast<std::uint32_t>(value);
            if ((key & knownMask) == known)
                ++counts[(key >> shift) & ((1u << bits) - 1)];
        });
        int digit = (1 << bits) - 1;
        for (; digit > 0 && counts[digit] < rank; --digit)
            rank -= counts[digit];
        known |= static_cast<std::uint32_t>(digit) << shift;
        knownBits += bits;
    }
    return {std::bit_cast<float>(known), rank};
}

}  // namespace stereomend
