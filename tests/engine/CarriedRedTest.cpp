#include <gtest/gtest.h>

#include "CarriedRed.h"
#include "OwnedRaster.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;

PixelWord Rgb(int red, int green, int blue) {
    return static_cast<PixelWord>(red) << 16 | static_cast<PixelWord>(green) << 8 | static_cast<PixelWord>(blue);
}

TEST(CarriedRed, OnlyTheRedTellsWhetherTheAnaglyphWentThroughALossyFile) {
    OwnedRaster left(5, 3, Rgb(120, 80, 40));
    OwnedRaster anaglyph(5, 3, Rgb(120, 90, 60));
    EXPECT_FALSE(RedsDiffer({anaglyph.View(), left.View()})) << "green and blue are the right eye's";
    anaglyph.At(4, 2) = Rgb(121, 90, 60);
    EXPECT_TRUE(RedsDiffer({anaglyph.View(), left.View()})) << "the last pixel's red";
}

struct MendCase {
    const char* name;
    int leftRed;
    int fileRed;
    int fileGreen;
    int mendedGreen;
};

// A file that moved the red colour difference by e moved red by 1.402 e and
// green by -0.714 e: the green of a pixel whose true green was 80 (60, 128)
// comes back from the file's red and green, and is held to 0..255 near the
// ends. Red and blue stay the anaglyph's.
TEST(CarriedRed, TheGreenMovesBackByWhatTheRedColourDifferenceMovedIt) {
    const MendCase cases[] = {
        {"the reds agree", 120, 120, 80, 80},
        {"red raised by 14 (e = 10)", 120, 134, 73, 80},
        {"red lowered by 28 (e = -20)", 200, 172, 74, 60},
        {"red raised by 84 (e = 60)", 100, 184, 85, 128},
        {"held to 255", 100, 184, 240, 255},
        {"held to 0", 100, 16, 20, 0},
    };
    for (const MendCase& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRaster left(3, 2, Rgb(c.leftRed, 17, 33));
        OwnedRaster anaglyph(3, 2, Rgb(c.fileRed, c.fileGreen, 201));
        OwnedRaster mended(3, 2);
        MendGreen({anaglyph.View(), left.View()}, mended.View(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(mended.At(x, y), Rgb(c.fileRed, c.mendedGreen, 201)) << "at " << x << ", " << y;
    }
}

}  // namespace
}  // namespace stereomend
