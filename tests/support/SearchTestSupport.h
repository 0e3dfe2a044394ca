#pragma once

#include <hwy/targets.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "OwnedRaster.h"
#include "Raster.h"

// What the search tests share: a marker for words no search wrote, a hash
// for made-up pictures, a way to name where two results part, and a pin of
// the kernels' instruction set.
namespace stereomend::testing {

// Words the search has not written keep this; its spare bits are set, so no
// computed word can equal it.
inline constexpr PixelWord kUntouched = 0xEE123456;

// A well-mixed 32-bit hash of a pixel position and a seed.
inline std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return h;
}

// `count` scattered words from a linear congruential sequence started at
// `seed`, the spare top byte set too: it is no channel.
inline std::vector<PixelWord> ScatteredWords(std::size_t count, std::uint32_t seed) {
    std::vector<PixelWord> words(count);
    for (PixelWord& word : words)
        word = seed = seed * 1664525u + 1013904223u;
    return words;
}

// The same words shifted right by `bits`: another picture as scattered.
inline std::vector<PixelWord> ShiftedWords(const std::vector<PixelWord>& words, int bits) {
    std::vector<PixelWord> shifted(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        shifted[i] = words[i] >> bits;
    return shifted;
}

// Empty when the two rasters hold the same words, else where they first differ.
inline std::string FirstDifference(const OwnedRaster& actual, const OwnedRaster& expected) {
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
            if (actual.At(x, y) != expected.At(x, y))
                return "first difference at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return "";
}

// Pins the kernels' run-time dispatch to one instruction set while it lives.
class InstructionSetPin {
public:
    explicit InstructionSetPin(std::int64_t instructionSet) { hwy::SetSupportedTargetsForTest(instructionSet); }
    ~InstructionSetPin() { hwy::SetSupportedTargetsForTest(0); }
    InstructionSetPin(const InstructionSetPin&) = delete;
    InstructionSetPin& operator=(const InstructionSetPin&) = delete;
};

}  // namespace stereomend::testing
