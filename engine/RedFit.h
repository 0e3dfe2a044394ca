#pragma once

#include <array>
#include <optional>

namespace stereomend {

// A least-squares fit of an anaglyph's red to a mix of the left picture's
// channels, red ~ wR * R + wG * G + wB * B + constant, from samples added
// one at a time (the means of small blocks, most often, so that a JPEG
// file's coarser colours move it little).
struct RedFit {
    std::array<std::array<double, 4>, 4> products{};
    std::array<double, 4> withRed{};
    double redSum = 0, redSquares = 0, count = 0;

    // One sample: the left picture's (R, G, B, 1) and the anaglyph's red.
    void Add(const std::array<double, 4>& sample, double red);

    // (wR, wG, wB, constant); nothing when the samples do not tell the
    // weights apart (a picture of one colour, or no samples).
    std::optional<std::array<double, 4>> Mix() const;
};

}  // namespace stereomend
