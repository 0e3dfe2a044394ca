#include "SyntheticScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ValueNoise.h"

namespace stereomend::testing {
namespace {

struct Layer {
    double left, top, right, bottom;  // in right-picture coordinates
    double disparity;                 // in pixels
    double scale;                     // size of the texture's grain
    double contrast;                  // 0..1
    std::uint32_t seed;
};

PixelWord LayerColour(const Layer& layer, SceneColours colours, double u, double v) {
    std::array<int, 3> channels{};
    for (std::uint32_t c = 0; c < 3; ++c) {
        const std::uint32_t texture = colours == SceneColours::Independent ? c : 0;
        const double fine = ValueNoise(u, v, layer.scale, layer.seed * 3 + texture);
        const double coarse = ValueNoise(u, v, layer.scale * 4, layer.seed * 7 + texture);
        double value = 128 + layer.contrast * (150 * (fine - 0.5) + 100 * (coarse - 0.5));
        if (colours == SceneColours::Photographic)
            value *= 0.75 + 0.5 * (LatticeHash(layer.seed, c, 99) >> 8) / 16777216.0;  // the layer's tint
        channels[c] = std::clamp(static_cast<int>(std::lround(value)), 0, 255);
    }
    return static_cast<PixelWord>(channels[0] | channels[1] << 8 | channels[2] << 16);
}

enum class Eye { Left, Right };

// The colour that one eye sees at (x, y): that of the front-most layer covering
// the point. The left eye sees at column x what the right eye sees at
// x - disparity. Layers are ordered back to front.
PixelWord SceneColour(const std::vector<Layer>& layers, SceneColours colours, Eye eye, int x, int y) {
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        const double sceneX = eye == Eye::Left ? x - layer->disparity : x;
        if (sceneX >= layer->left && sceneX < layer->right && y >= layer->top && y < layer->bottom)
            return LayerColour(*layer, colours, sceneX - layer->left, y - layer->top);
    }
    return 0;
}

}  // namespace

SyntheticStereoPair MakeSyntheticStereoPair(int width, int height, std::uint32_t seed, SceneColours colours) {
    const double w = width;
    const double h = height;
    // Back to front: nearer layers have larger disparities.
    const std::vector<Layer> layers = {
        {-100, -100, w + 100, h + 100, 2.0, 24.0, 0.12, seed * 11 + 1},
        {0.10 * w, 0.15 * h, 0.45 * w, 0.60 * h, 6.0, 3.0, 1.0, seed * 11 + 2},
        {0.55 * w, 0.20 * h, 0.90 * w, 0.55 * h, 10.5, 4.0, 0.9, seed * 11 + 3},
        {0.30 * w, 0.55 * h, 0.70 * w, 0.85 * h, 14.0, 2.5, 1.0, seed * 11 + 4},
    };

    SyntheticStereoPair pair{OwnedRaster(width, height), OwnedRaster(width, height), OwnedRaster(width, height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pair.left.At(x, y) = SceneColour(layers, colours, Eye::Left, x, y);
            pair.right.At(x, y) = SceneColour(layers, colours, Eye::Right, x, y);
        }
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pair.anaglyph.At(x, y) = (pair.left.At(x, y) & kRedMask) | (pair.right.At(x, y) & (kGreenMask | kBlueMask));
    return pair;
}

}  // namespace stereomend::testing
