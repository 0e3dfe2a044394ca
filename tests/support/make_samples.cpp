// Writes the sample stereo pair shipped in samples/: the left picture, its
// red-cyan anaglyph and the true right picture, from the synthetic scene.
//   stereomend_make_samples OUTPUT_FOLDER
#include <cstdio>
#include <exception>
#include <string>

#include "Bitmap.h"
#include "SyntheticScene.h"

namespace {

constexpr int kSampleWidth = 320;
constexpr int kSampleHeight = 240;
constexpr std::uint32_t kSampleSeed = 1;

void Save(stereomend::testing::OwnedRaster& raster, const std::string& path) {
    stereomend::Bitmap bitmap(raster.Width(), raster.Height());
    for (int y = 0; y < raster.Height(); ++y)
        for (int x = 0; x < raster.Width(); ++x)
            bitmap.ScanLine(y)[x] = raster.At(x, y);
    bitmap.SaveToFile(path);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        const std::string folder = argv[1];
        auto pair = stereomend::testing::MakeSyntheticStereoPair(kSampleWidth, kSampleHeight, kSampleSeed);
        Save(pair.left, folder + "/left.bmp");
        Save(pair.anaglyph, folder + "/anaglyph.bmp");
        Save(pair.right, folder + "/right.bmp");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
