#pragma once

#include <cmath>
#include <cstdint>

namespace stereomend::testing {

// A well-mixed 32-bit hash of a lattice point and a seed.
inline std::uint32_t LatticeHash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// The value in [0, 1) at an integer lattice point given as a real number.
inline double LatticeValue(double x, double y, std::uint32_t seed) {
    return (LatticeHash(static_cast<std::uint32_t>(static_cast<std::int64_t>(x)),
                        static_cast<std::uint32_t>(static_cast<std::int64_t>(y)), seed) >>
            8) /
           16777216.0;
}

// Value noise in [0, 1), bilinear between lattice points `scale` units apart,
// so it can be sampled at any real position and half-pixel shifts stay
// consistent with the upsampled picture's averaging.
inline double ValueNoise(double x, double y, double scale, std::uint32_t seed) {
    const double fx = x / scale;
    const double fy = y / scale;
    const double x0 = std::floor(fx);
    const double y0 = std::floor(fy);
    const double tx = fx - x0;
    const double ty = fy - y0;
    const double top = LatticeValue(x0, y0, seed) * (1 - tx) + LatticeValue(x0 + 1, y0, seed) * tx;
    const double bottom = LatticeValue(x0, y0 + 1, seed) * (1 - tx) + LatticeValue(x0 + 1, y0 + 1, seed) * tx;
    return top * (1 - ty) + bottom * ty;
}

}  // namespace stereomend::testing
