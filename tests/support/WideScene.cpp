#include "WideScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "ValueNoise.h"

namespace stereomend::testing {
namespace {

// Smooth value noise in [-0.5, 0.5) with lattice points one unit apart.
double Noise(double x, double y, std::uint32_t seed) {
    const double x0 = std::floor(x);
    const double y0 = std::floor(y);
    const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    const double tx = smooth(x - x0);
    const double ty = smooth(y - y0);
    const auto lattice = [&](double lx, double ly) { return LatticeValue(lx, ly, seed) - 0.5; };
    const double top = lattice(x0, y0) * (1 - tx) + lattice(x0 + 1, y0) * tx;
    const double bottom = lattice(x0, y0 + 1) * (1 - tx) + lattice(x0 + 1, y0 + 1) * tx;
    return top * (1 - ty) + bottom * ty;
}

// A surface's look: a base colour, a coarse and a fine grain (in cycles per
// picture width) and how strongly each shows; `busyness` marks where the fine
// grain appears, so a surface has smooth patches as well as busy ones.
struct Texture {
    std::array<double, 3> base;  // blue, green, red
    double coarseFrequency;
    double coarseAmplitude;
    double fineFrequency;
    double fineAmplitude;
    std::uint32_t seed;
    // A motif repeated in tiles this wide (0: none): the same green and blue
    // pattern in every tile, with a red that differs from tile to tile by up
    // to motifRed either way.
    double motifPeriod = 0;
    double motifRed = 0;
};

// The motif's light and red at (u, v): its pattern over the tile's own
// coordinates, and its tile's red.
std::array<double, 2> Motif(const Texture& texture, double u, double v) {
    const double tileU = std::floor(u / texture.motifPeriod);
    const double tileV = std::floor(v / texture.motifPeriod);
    const double inU = u / texture.motifPeriod - tileU;
    const double inV = v / texture.motifPeriod - tileV;
    const double pattern = Noise(inU * 3, inV * 3, texture.seed + 20) + 0.5 * Noise(inU * 7, inV * 7, texture.seed + 21);
    const double red = (2 * LatticeValue(tileU + 1000, tileV + 1000, texture.seed + 22) - 1) * texture.motifRed;
    return {texture.fineAmplitude * 2 * pattern, red};
}

std::array<double, 3> Shade(const Texture& texture, double u, double v) {
    const double coarse = Noise(u * texture.coarseFrequency, v * texture.coarseFrequency, texture.seed) +
                          0.5 * Noise(u * texture.coarseFrequency * 2.1, v * texture.coarseFrequency * 2.1,
                                      texture.seed + 1);
    const double busy = std::clamp(
        Noise(u * texture.coarseFrequency * 0.7, v * texture.coarseFrequency * 0.7, texture.seed + 2) * 3 + 0.6, 0.0,
        1.0);
    const double fine = Noise(u * texture.fineFrequency, v * texture.fineFrequency, texture.seed + 3) +
                        0.5 * Noise(u * texture.fineFrequency * 2.3, v * texture.fineFrequency * 2.3,
                                    texture.seed + 4);
    const double light = texture.coarseAmplitude * coarse + texture.fineAmplitude * busy * fine;
    std::array<double, 3> colour{};
    if (texture.motifPeriod > 0) {
        const auto [light, red] = Motif(texture, u, v);
        for (int c = 0; c < 3; ++c)
            colour[c] = texture.base[c] + texture.coarseAmplitude * coarse + light;
        colour[2] += red;
        return colour;
    }
    for (int c = 0; c < 3; ++c) {
        // Each channel follows the light, with a little colour of its own.
        const double own = 0.35 * texture.fineAmplitude * busy *
                           Noise(u * texture.fineFrequency * 0.8, v * texture.fineFrequency * 0.8,
                                 texture.seed + 10 + static_cast<std::uint32_t>(c));
        colour[c] = texture.base[c] + light + own;
    }
    return colour;
}

// A surface of the scene, in units of the picture's width: a rectangle or an
// ellipse in right-eye coordinates, at a shift between the eyes that may
// change from its top to its bottom (a slanted ground).
struct Surface {
    enum class Shape { Rectangle, Ellipse } shape;
    double left, top, right, bottom;
    double shiftAtTop, shiftAtBottom;  // the left eye sees the point at x + shift
    Texture texture;

    double Shift(double y) const {
        const double t = std::clamp((y - top) / (bottom - top), 0.0, 1.0);
        return shiftAtTop + (shiftAtBottom - shiftAtTop) * t;
    }
    bool Covers(double x, double y) const {
        if (shape == Shape::Rectangle)
            return x >= left && x < right && y >= top && y < bottom;
        const double cx = (left + right) / 2;
        const double cy = (top + bottom) / 2;
        const double rx = (right - left) / 2;
        const double ry = (bottom - top) / 2;
        return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) < 1;
    }
};

// Back to front; a larger shift is nearer.
std::vector<Surface> Scene(double aspect) {
    using Shape = Surface::Shape;
    const double h = aspect;
    return {
        {Shape::Rectangle, -1, -1, 2, 2, -0.12, -0.12, {{150, 140, 120}, 6, 60, 90, 30, 1}},
        {Shape::Rectangle, -1, 0.42 * h, 2, 1.01 * h, -0.12, 0.10, {{80, 110, 120}, 14, 50, 260, 70, 2}},
        {Shape::Rectangle, 0.08, 0.10 * h, 0.42, 0.62 * h, -0.04, -0.04, {{60, 70, 160}, 9, 45, 180, 55, 3}},
        {Shape::Ellipse, 0.52, 0.22 * h, 0.86, 0.78 * h, 0.08, 0.08, {{90, 170, 110}, 12, 55, 320, 80, 4}},
        {Shape::Ellipse, 0.30, 0.50 * h, 0.52, 0.92 * h, 0.16, 0.16, {{40, 150, 70}, 20, 50, 420, 90, 5}},
        {Shape::Rectangle, 0.64, 0.05 * h, 0.72, 0.98 * h, 0.22, 0.22, {{120, 120, 170}, 10, 40, 200, 45, 6}},
    };
}

// A wall of one motif, repeated, behind a ground and three surfaces near
// the viewer, each of which hides a strip of the wall from one eye that the
// other sees.
std::vector<Surface> MotifScene(double aspect) {
    using Shape = Surface::Shape;
    const double h = aspect;
    Texture wall{{110, 120, 130}, 3, 25, 0, 60, 11};
    wall.motifPeriod = 0.05;
    wall.motifRed = 45;
    return {
        {Shape::Rectangle, -1, -1, 2, 2, -0.06, -0.06, wall},
        {Shape::Rectangle, -1, 0.70 * h, 2, 1.01 * h, -0.06, 0.08, {{70, 100, 120}, 14, 50, 260, 70, 12}},
        {Shape::Rectangle, 0.12, 0.15 * h, 0.26, 0.80 * h, 0.12, 0.12, {{60, 80, 170}, 9, 45, 180, 55, 13}},
        {Shape::Ellipse, 0.45, 0.25 * h, 0.62, 0.65 * h, 0.18, 0.18, {{90, 170, 110}, 12, 55, 320, 80, 14}},
        {Shape::Rectangle, 0.74, 0.10 * h, 0.82, 0.90 * h, 0.08, 0.08, {{150, 110, 90}, 10, 40, 200, 45, 15}},
    };
}

std::array<double, 3> SceneColour(const std::vector<Surface>& scene, bool leftEye, double x, double y) {
    for (auto surface = scene.rbegin(); surface != scene.rend(); ++surface) {
        const double sceneX = leftEye ? x - surface->Shift(y) : x;
        if (surface->Covers(sceneX, y))
            return Shade(surface->texture, sceneX - surface->left, y - surface->top);
    }
    return {0, 0, 0};
}

// Where the right camera sees a point of its picture, in pixels: the left
// camera's point that lies there, before the shift between the eyes.
struct CameraPlacement {
    double centreX, centreY;
    double down;
    double cosine, sine;

    CameraPlacement(const Misalignment& misalignment, int width, int height)
        : centreX(width / 2.0),
          centreY(height / 2.0),
          down(misalignment.down * width),
          cosine(std::cos(misalignment.turnDegrees * std::numbers::pi / 180) / misalignment.scale),
          sine(std::sin(misalignment.turnDegrees * std::numbers::pi / 180) / misalignment.scale) {}

    std::array<double, 2> Seen(double x, double y) const {
        const double u = x - centreX;
        const double v = y - centreY - down;
        return {centreX + cosine * u + sine * v, centreY - sine * u + cosine * v};
    }
};

// The mean of 2 x 2 samples inside the pixel, so that fine grain does not
// alias differently in the two eyes. `camera` places the right eye's samples.
PixelWord PixelColour(const std::vector<Surface>& scene, bool leftEye, int x, int y, double width,
                      const CameraPlacement* camera = nullptr) {
    std::array<double, 3> sum{};
    for (const double sy : {0.25, 0.75}) {
        for (const double sx : {0.25, 0.75}) {
            const std::array<double, 2> at =
                camera ? camera->Seen(x + sx, y + sy) : std::array<double, 2>{x + sx, y + sy};
            const std::array<double, 3> colour = SceneColour(scene, leftEye, at[0] / width, at[1] / width);
            for (int c = 0; c < 3; ++c)
                sum[c] += colour[c];
        }
    }
    PixelWord word = 0;
    for (int c = 0; c < 3; ++c)
        word |= static_cast<PixelWord>(std::clamp(static_cast<int>(std::lround(sum[c] / 4)), 0, 255)) << (8 * c);
    return word;
}

}  // namespace

namespace {

SyntheticStereoPair RenderPair(const std::vector<Surface>& scene, int width, int height,
                               const Misalignment& rightCamera) {
    const CameraPlacement camera(rightCamera, width, height);
    SyntheticStereoPair pair{OwnedRaster(width, height), OwnedRaster(width, height), OwnedRaster(width, height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pair.left.At(x, y) = PixelColour(scene, true, x, y, width);
            pair.right.At(x, y) = PixelColour(scene, false, x, y, width, &camera);
            pair.anaglyph.At(x, y) = (pair.left.At(x, y) & kRedMask) | (pair.right.At(x, y) & (kGreenMask | kBlueMask));
        }
    }
    return pair;
}

}  // namespace

SyntheticStereoPair MakeWideStereoPair(int width, const Misalignment& rightCamera) {
    const int height = width * 9 / 16;
    return RenderPair(Scene(static_cast<double>(height) / width), width, height, rightCamera);
}

SyntheticStereoPair MakeMotifStereoPair(int width, const Misalignment& rightCamera) {
    const int height = width * 9 / 16;
    return RenderPair(MotifScene(static_cast<double>(height) / width), width, height, rightCamera);
}

double RedPsnr(const OwnedRaster& computed, const OwnedRaster& truth, int margin) {
    double squares = 0;
    double count = 0;
    for (int y = margin; y < truth.Height() - margin; ++y) {
        for (int x = margin; x < truth.Width() - margin; ++x) {
            const double difference = Red(computed.At(x, y)) - Red(truth.At(x, y));
            squares += difference * difference;
            ++count;
        }
    }
    if (count == 0 || squares == 0)
        return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / (squares / count));
}

}  // namespace stereomend::testing
