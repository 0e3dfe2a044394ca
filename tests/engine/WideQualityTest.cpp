#include <gtest/gtest.h>

#include "FastSearch.h"
#include "MatchWindow.h"
#include "OwnedRaster.h"
#include "UpsampleLeftImage.h"
#include "WideScene.h"
#include "WideSearch.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;

struct Quality {
    double standard;
    double wide;
};

// Red PSNR of both searches on the made-up photograph of this width.
Quality MeasureQuality(int width, bool withStandard, const testing::Misalignment& rightCamera = {}) {
    const testing::SyntheticStereoPair pair = testing::MakeWideStereoPair(width, rightCamera);
    const int height = pair.left.Height();
    OwnedRaster left = pair.left;
    OwnedRaster anaglyph = pair.anaglyph;
    OwnedRaster upsampled(2 * width - 1, 2 * height - 1);
    UpsampleLeftImage(left.View(), upsampled.View());
    const RowHook keepGoing = [](int) { return false; };
    Quality quality{0, 0};
    if (withStandard) {
        OwnedRaster standard(width, height);
        ReconstructRightImageFast(anaglyph.View(), upsampled.View(), standard.View(), keepGoing);
        quality.standard = testing::RedPsnr(standard, pair.right, kSearchMargin);
    }
    OwnedRaster wide(width, height);
    ReconstructRightImageWide(anaglyph.View(), upsampled.View(), wide.View(), keepGoing);
    quality.wide = testing::RedPsnr(wide, pair.right, kSearchMargin);
    return quality;
}

TEST(WideSearchQuality, AtTheSmallestSizeItIsNotWorseThanTheStandardSearch) {
    // 640 wide: the nearest surface is shifted by 141 pixels, far beyond the
    // standard reach, the farthest by 77 the other way.
    const Quality quality = MeasureQuality(640, true);
    RecordProperty("standard_red_psnr_dB", std::to_string(quality.standard));
    RecordProperty("wide_red_psnr_dB", std::to_string(quality.wide));
    EXPECT_GE(quality.wide, quality.standard);
}

TEST(WideSearchQuality, AtTheLargestSizeItStaysAboveItsFloor) {
    // At 2560 wide the near surfaces are shifted by up to 563 pixels; the
    // standard search gets 18.6 dB there and the wide one 32.3 dB. The floor
    // sits about 2 dB below, so that it catches a search that loses its way
    // at the coarse levels or in the refinement, not a change in rounding.
    // Under the sanitizers the 2560-wide run takes minutes: there the test
    // holds the floor at 640 wide (30.7 dB reached) instead, which still
    // searches a pyramid of three levels.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kWidth = 640;
    constexpr double kFloor = 29.5;
#else
    constexpr int kWidth = 2560;
    constexpr double kFloor = 30.0;
#endif
    const Quality quality = MeasureQuality(kWidth, false);
    RecordProperty("wide_red_psnr_dB", std::to_string(quality.wide));
    EXPECT_GE(quality.wide, kFloor);
}

TEST(WideSearchQuality, FollowsTheVerticalOffsetsOfAPairFromALooseRig) {
    // The right camera shifted, turned and enlarged a little: the true
    // vertical offset runs from about -1 to +3 pixels over the picture. The
    // search reaches 30.76 dB; one that lets the coarser levels' vertical
    // offsets go (each finer level trying only rows near 0) gets 29.0 here,
    // while on the scene without the misalignment it loses only 0.5 dB,
    // which the floors of the tests above do not see. Without settling the
    // stray coarse vertical offsets it reaches only 30.39.
    const Quality quality = MeasureQuality(640, false, testing::kLooseRig);
    RecordProperty("wide_red_psnr_dB", std::to_string(quality.wide));
    EXPECT_GE(quality.wide, 30.6);
}

}  // namespace
}  // namespace stereomend
