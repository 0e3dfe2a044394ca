// The run's steps that the window and the batch command share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Bitmap.h"
#include "BitmapRasters.h"
#include "DiscScene.h"
#include "FastSearch.h"
#include "Messages.h"
#include "JpegRoundTrip.h"
#include "KindAnaglyphs.h"
#include "KindReconstruction.h"
#include "ReconstructionRun.h"
#include "SyntheticScene.h"
#include "TextureMixScene.h"
#include "UpsampleLeftImage.h"
#include "WideScene.h"
#include "WideSearch.h"

namespace stereomend {
namespace {

std::string RunSizeRefusal(int width, int height) {
    try {
        CheckRunFitsTheLimit(width, height);
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "(fits)";
}

// The half-pixel picture of W x H has (2W - 1) x (2H - 1) pixels; the left
// picture's own size passes the limit long before.
TEST(ReconstructionRun, ALeftPictureWhoseHalfPixelPictureWouldPassTheLimitIsRefusedInMegapixels) {
    EXPECT_EQ(RunSizeRefusal(16384, 8192), "(fits)");  // 32767 x 16383, just below
    EXPECT_EQ(RunSizeRefusal(11585, 11585), "(fits)");
    EXPECT_EQ(RunSizeRefusal(12000, 12000), "The left picture has 144 megapixels; at most 134 megapixels can be processed");
    // Just past the limit: the figures still differ.
    EXPECT_EQ(RunSizeRefusal(16385, 8193), "The left picture has 135 megapixels; at most 134 megapixels can be processed");
    EXPECT_EQ(RunSizeRefusal(1, 1 << 29), "The left picture has 537 megapixels; at most 134 megapixels can be processed");
}

// Sizing width first and height then would pass through 65535 x 16385, far
// beyond the limit, on the way from a tall half-pixel picture to a wide one;
// both of which are small.
TEST(ReconstructionRun, TheHalfPixelPictureIsSizedInOneStep) {
    Bitmap left(32768, 2);
    Bitmap upsampled(1, 16385);
    BuildUpsampledLeft(left, upsampled);
    EXPECT_EQ(upsampled.Width(), 65535);
    EXPECT_EQ(upsampled.Height(), 3);
}

// The half-pixel picture is built in bands of rows side by side; where two
// bands meet, the odd row between them must still average both left rows.
TEST(ReconstructionRun, TheHalfPixelPictureIsTheSameOnAnyNumberOfThreads) {
    Bitmap left(300, 261);
    std::uint32_t state = 12345;
    for (int y = 0; y < left.Height(); ++y)
        for (int x = 0; x < left.Width(); ++x)
            left.ScanLine(y)[x] = (state = state * 1664525u + 1013904223u) >> 8;
    Bitmap expected(2 * left.Width() - 1, 2 * left.Height() - 1);
    UpsampleLeftImage(left.View(), expected.View());
    for (const int threads : {1, 2, 3, 7}) {
        Bitmap upsampled;
        BuildUpsampledLeft(left, upsampled, threads);
        ASSERT_EQ(upsampled.Width(), expected.Width());
        ASSERT_EQ(upsampled.Height(), expected.Height());
        for (int y = 0; y < expected.Height(); ++y)
            ASSERT_TRUE(std::equal(expected.ScanLine(y), expected.ScanLine(y) + expected.Width(), upsampled.ScanLine(y)))
                << "row " << y << " on " << threads << " threads";
    }
}

// Nothing of an earlier run's picture stays in the result, whatever the sizes.
TEST(ReconstructionRun, TheResultStartsWhiteEveryRun) {
    for (const auto& [earlierWidth, earlierHeight] : {std::pair{100, 60}, std::pair{40, 40}}) {
        Bitmap left(40, 40);
        Bitmap anaglyph(40, 40);
        Bitmap upsampled(7, 7);
        Bitmap result(earlierWidth, earlierHeight);
        for (int y = 0; y < earlierHeight; ++y)
            std::fill_n(result.ScanLine(y), earlierWidth, 0x123456u);
        int rows = 0;
        // Stopped after its first row: the rest must be white, not the earlier picture.
        RunReconstruction({left, anaglyph, upsampled, result}, SearchKind::Standard, nullptr, nullptr,
                          [&](int) { return ++rows == 1; });
        ASSERT_EQ(result.Width(), 40);
        ASSERT_EQ(result.Height(), 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                if (y != 16 || x < 16 || x >= 24) {
                    ASSERT_EQ(result.ScanLine(y)[x], Bitmap::kNewAreaColour) << x << ", " << y;
                }
            }
    }
}

// A picture with no row or column inside the search's margins, one row
// high included, runs to its end with a white result and no offsets.
TEST(ReconstructionRun, PicturesSmallerThanTheSearchedAreaGiveAWhiteResult) {
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{33, 1}, std::pair{40, 1}, std::pair{1, 40},
                                        std::pair{40, 32}}) {
        for (const SearchKind search : {SearchKind::Standard, SearchKind::Wide}) {
            Bitmap left(width, height);
            Bitmap anaglyph(width, height);
            Bitmap upsampled;
            Bitmap result(3, 3);
            std::fill_n(result.ScanLine(0), 3, 0x123456u);
            OffsetMap offsets;
            bool anyRow = false;
            EXPECT_TRUE(RunReconstruction({left, anaglyph, upsampled, result}, search, nullptr, nullptr,
                                          [&](int) { return anyRow = true, false; }, &offsets));
            EXPECT_FALSE(anyRow);
            ASSERT_EQ(result.Width(), width);
            ASSERT_EQ(result.Height(), height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(result.ScanLine(y)[x], Bitmap::kNewAreaColour) << width << " x " << height;
            ASSERT_EQ(offsets.width, width);
            ASSERT_EQ(offsets.height, height);
            EXPECT_EQ(std::count(offsets.computed.begin(), offsets.computed.end(), 1), 0);
        }
    }
}

using testing::ToBitmap;

RunFindings RunOn(const testing::SyntheticStereoPair& pair, SearchKind search, const RowHook& afterRow) {
    Bitmap left = ToBitmap(pair.left);
    Bitmap anaglyph = ToBitmap(pair.anaglyph);
    Bitmap upsampled;
    Bitmap result;
    return RunReconstruction({left, anaglyph, upsampled, result}, search, nullptr, nullptr, afterRow);
}

const RowHook kKeepGoing = [](int) { return false; };

// A window's second run, or a job's next pair, of the same size keeps the
// half-pixel picture's and the result's memory: what the first run left in
// them must not reach the second one's result.
TEST(ReconstructionRun, ASecondPairOfTheSameSizeGivesTheResultOfAFreshRun) {
    const testing::SyntheticStereoPair first = testing::MakeTextureMixPair(60, 44, 1);
    const testing::SyntheticStereoPair second = testing::MakeTextureMixPair(60, 44, 2);
    for (const SearchKind search : {SearchKind::Standard, SearchKind::Wide}) {
        Bitmap upsampled;
        Bitmap result;
        for (const testing::SyntheticStereoPair* pair : {&first, &second}) {
            Bitmap left = ToBitmap(pair->left);
            Bitmap anaglyph = ToBitmap(pair->anaglyph);
            RunReconstruction({left, anaglyph, upsampled, result}, search, nullptr, nullptr, kKeepGoing);
        }
        Bitmap left = ToBitmap(second.left);
        Bitmap anaglyph = ToBitmap(second.anaglyph);
        Bitmap freshUpsampled;
        Bitmap freshResult;
        RunReconstruction({left, anaglyph, freshUpsampled, freshResult}, search, nullptr, nullptr, kKeepGoing);
        ASSERT_EQ(result.Width(), freshResult.Width());
        ASSERT_EQ(result.Height(), freshResult.Height());
        for (int y = 0; y < result.Height(); ++y)
            ASSERT_TRUE(std::equal(result.ScanLine(y), result.ScanLine(y) + result.Width(), freshResult.ScanLine(y)))
                << "row " << y << (search == SearchKind::Wide ? ", wide search" : "");
    }
}

// Whether the result's green and blue are the anaglyph's inside the margin
// in rows firstRow to lastRow, and white everywhere else.
void ExpectGreenAndBlueOf(const testing::OwnedRaster& anaglyph, const Bitmap& result, int firstRow, int lastRow) {
    for (int y = 0; y < result.Height(); ++y) {
        for (int x = 0; x < result.Width(); ++x) {
            const bool computed =
                y >= firstRow && y <= lastRow && x >= kSearchMargin && x < result.Width() - kSearchMargin;
            const PixelWord word = result.ScanLine(y)[x];
            if (computed)
                ASSERT_EQ(word & (kGreenMask | kBlueMask), anaglyph.At(x, y) & (kGreenMask | kBlueMask))
                    << "at " << x << ", " << y;
            else
                ASSERT_EQ(word, 0xFFFFFFu) << "at " << x << ", " << y;
        }
    }
}

struct JpegCase {
    const char* name;
    testing::SyntheticStereoPair pair;
    SearchKind search;
    AnaglyphKind kind = AnaglyphKind::Colour;
};

// A colour anaglyph through a JPEG file is searched with its green mended
// from the red it carries, and so are other kinds from the mix of the left
// picture's channels that they carry. Searched with the file's own green,
// the red comes out 0.2 to 0.7 dB lower on these scenes; the result's green
// and blue are the file's all the same, or for kinds that solve them, made
// from the file's anaglyph as well as before.
TEST(ReconstructionRunJpeg, TheMendedGreenFindsMoreOfTheRedAndTheResultKeepsTheFilesGreenAndBlue) {
    const JpegCase cases[] = {
        {"flat discs", testing::MakeDiscStereoPair(400, 300, 7, false), SearchKind::Standard},
        {"discs in depth", testing::MakeDiscStereoPair(400, 300, 7, true), SearchKind::Standard},
        {"discs in depth, wide search", testing::MakeDiscStereoPair(400, 300, 8, true), SearchKind::Wide},
        {"large shifts, wide search", testing::MakeWideStereoPair(640), SearchKind::Wide},
        {"half-colour, flat discs", testing::MakeDiscStereoPair(400, 300, 7, false), SearchKind::Standard,
         AnaglyphKind::HalfColour},
        {"optimized, large shifts, wide search", testing::MakeWideStereoPair(640), SearchKind::Wide,
         AnaglyphKind::Optimized},
        {"grey, discs in depth, wide search", testing::MakeDiscStereoPair(400, 300, 8, true), SearchKind::Wide,
         AnaglyphKind::Grey},
        {"Dubois, discs in depth", testing::MakeDiscStereoPair(400, 300, 7, true), SearchKind::Standard,
         AnaglyphKind::Dubois},
    };
    for (const JpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AnaglyphMatrices matrices = MatricesOfKind(c.kind);
        const testing::OwnedRaster file =
            testing::ThroughJpeg(testing::MakeAnaglyph(c.pair.left, c.pair.right, matrices), 75);
        Bitmap left = ToBitmap(c.pair.left);
        Bitmap anaglyph = ToBitmap(file);
        Bitmap upsampled;
        Bitmap result;
        AnaglyphChoice choice;
        choice.matrices = matrices;
        RunReconstruction({left, anaglyph, upsampled, result}, c.search, nullptr, nullptr, kKeepGoing, nullptr, choice);
        const AnaglyphReading reading(matrices);
        if (reading.SearchGivesTheRightPixel())
            ExpectGreenAndBlueOf(file, result, kSearchMargin, result.Height() - 1 - kSearchMargin);

        testing::OwnedRaster unmended(file.Width(), file.Height(), 0xFFFFFF);
        BuildUpsampledLeft(left, upsampled);
        ReconstructRightImageOfKind(reading, anaglyph.View(), left.View(), upsampled.View(), unmended.View(),
                                    c.search == SearchKind::Wide, kKeepGoing);
        if (!reading.SearchGivesTheRightPixel()) {
            const auto greenBlue = [&](const testing::OwnedRaster& picture) {
                return testing::ChannelPsnr(picture, c.pair.right, kSearchMargin, testing::PsnrChannels::GreenBlue);
            };
            EXPECT_GE(greenBlue(testing::ToRaster(result)), greenBlue(unmended) - 0.2);
        }
        const double mendedPsnr = testing::RedPsnr(testing::ToRaster(result), c.pair.right, kSearchMargin);
        const double unmendedPsnr = testing::RedPsnr(unmended, c.pair.right, kSearchMargin);
        RecordProperty(std::string(c.name) + " red dB mended", std::to_string(mendedPsnr));
        RecordProperty(std::string(c.name) + " red dB unmended", std::to_string(unmendedPsnr));
        EXPECT_GE(mendedPsnr, unmendedPsnr + 0.15);
    }
}

// A stopped run gives the file's green back to the rows it finished; the
// rows after stay white.
TEST(ReconstructionRunJpeg, AStoppedRunKeepsTheFilesGreenInItsRowsAndWhiteAfterThem) {
    const testing::SyntheticStereoPair pair = testing::MakeDiscStereoPair(200, 150, 7, true);
    const testing::OwnedRaster file = testing::ThroughJpeg(pair.anaglyph, 75);
    for (const SearchKind search : {SearchKind::Standard, SearchKind::Wide}) {
        SCOPED_TRACE(search == SearchKind::Wide ? "wide search" : "standard search");
        Bitmap left = ToBitmap(pair.left);
        Bitmap anaglyph = ToBitmap(file);
        Bitmap upsampled;
        Bitmap result;
        constexpr int kLastRow = 40;
        RunReconstruction({left, anaglyph, upsampled, result}, search, nullptr, nullptr,
                          [](int row) { return row == kLastRow; });
        ExpectGreenAndBlueOf(file, result, kSearchMargin, kLastRow);
    }
}

// The pair with its top rows clipped to white in both pictures, as an
// overexposed sky is: every candidate there ties, and ties go to the left end
// of the reach.
testing::SyntheticStereoPair WithClippedSky(testing::SyntheticStereoPair pair) {
    for (testing::OwnedRaster* picture : {&pair.left, &pair.right, &pair.anaglyph})
        for (int y = 0; y < picture->Height() / 3; ++y)
            for (int x = 0; x < picture->Width(); ++x)
                picture->At(x, y) = 0xFFFFFF;
    return pair;
}

struct HintScene {
    const char* name;
    testing::SyntheticStereoPair pair;
    bool wideSearchHinted;
};

// Scenes whose shifts stay within the standard reach, as made, after a
// camera's JPEG and under a flat white sky, keep below the hint's share. A
// scene whose near surfaces are shifted by up to 141 pixels puts far more at
// the edge.
TEST(ReconstructionRunHint, OnlyShiftsBeyondTheStandardReachSuggestTheWideSearch) {
    const testing::SyntheticStereoPair mix = testing::MakeTextureMixPair(480, 270, 3);
    const testing::SyntheticStereoPair scene =
        testing::MakeSyntheticStereoPair(480, 270, 5, testing::SceneColours::Photographic);
    const HintScene scenes[] = {
        {"surfaces within reach", scene, false},
        {"surfaces within reach through JPEG",
         {testing::ThroughJpeg(scene.left, 80), scene.right, testing::ThroughJpeg(scene.anaglyph, 80)}, false},
        {"mixed textures within reach", mix, false},
        {"mixed textures within reach through JPEG",
         {testing::ThroughJpeg(mix.left, 80), mix.right, testing::ThroughJpeg(mix.anaglyph, 80)}, false},
        {"mixed textures within reach under a clipped sky", WithClippedSky(mix), false},
        {"shifts up to 141 pixels", testing::MakeWideStereoPair(640), true},
    };
    for (const HintScene& hintScene : scenes) {
        SCOPED_TRACE(hintScene.name);
        const RunFindings findings = RunOn(hintScene.pair, SearchKind::Standard, kKeepGoing);
        ASSERT_TRUE(findings.reachEdgePercent.has_value());
        RecordProperty(std::string(hintScene.name) + " percent at the edge", std::to_string(*findings.reachEdgePercent));
        EXPECT_EQ(*findings.reachEdgePercent >= kWideSearchHintPercent, hintScene.wideSearchHinted)
            << *findings.reachEdgePercent << " % at the edge";
        EXPECT_EQ(WideSearchHint(findings, "Wide Search").empty(), !hintScene.wideSearchHinted);
    }
}

// The hint follows a standard run to its end only: the wide search has no
// such edge, and a stopped run has not seen the picture.
TEST(ReconstructionRunHint, NeitherTheWideSearchNorAStoppedRunGivesAShare) {
    const testing::SyntheticStereoPair pair = testing::MakeWideStereoPair(320);
    EXPECT_FALSE(RunOn(pair, SearchKind::Wide, kKeepGoing).reachEdgePercent.has_value());
    const RunFindings stopped = RunOn(pair, SearchKind::Standard, [](int row) { return row == 40; });
    EXPECT_TRUE(stopped.ran);
    EXPECT_FALSE(stopped.reachEdgePercent.has_value());
    EXPECT_EQ(WideSearchHint(stopped, "Wide Search"), "");
}

TEST(ReconstructionRunHint, NamesTheShareAndTheWayToTheWideSearch) {
    RunFindings findings{true, 2.0};
    EXPECT_EQ(WideSearchHint(findings, "Process \u203A Wide Search"),
              "Process \u203A Wide Search may do better: 2 % of the pixels matched at the edge of the standard "
              "search's reach");
    findings.reachEdgePercent = 1.99;
    EXPECT_EQ(WideSearchHint(findings, "--wide"), "");
}

}  // namespace
}  // namespace stereomend
