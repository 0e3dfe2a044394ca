// Anaglyphs of every kind: the matrix file, the search over the kind's views
// and the right eye's pixels, and telling the kinds apart. Each kind's
// anaglyph is made from a made-up scene's two pictures, so the true right
// picture is known.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AnaglyphKind.h"
#include "AnaglyphViews.h"
#include "CarriedRed.h"
#include "JpegRoundTrip.h"
#include "KindAnaglyphs.h"
#include "KindReconstruction.h"
#include "MatchWindow.h"
#include "Messages.h"
#include "SearchTestSupport.h"
#include "SyntheticScene.h"
#include "UpsampleLeftImage.h"
#include "WideSearch.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;
using testing::PsnrChannels;
using testing::SceneColours;
using testing::SyntheticStereoPair;

// A hook is called with the row just finished and stops the run by returning true; this one lets
// every row through.
const RowHook kKeepGoing = [](int) { return false; };

// --- The matrix file.

struct MatrixFileCase {
    const char* name;
    const char* text;
    const char* errorPart;  // nullptr: read as Dubois's matrices
};

// GoogleTest finds this overload by the argument's type and prints the case's name; without it, a
// failing case would be shown as raw bytes.
void PrintTo(const MatrixFileCase& file, std::ostream* out) { *out << file.name; }

class MatrixFileTest : public ::testing::TestWithParam<MatrixFileCase> {};

// A case without an error part must parse to exactly the built-in Dubois matrices, number for
// number. The others must throw std::invalid_argument with the given part somewhere in the text,
// so the wording around it is free to change.
TEST_P(MatrixFileTest, ReadsTheNumbersOrSaysWhatIsWrong) {
    const MatrixFileCase& file = GetParam();
    if (!file.errorPart) {
        EXPECT_EQ(ParseAnaglyphMatrices(file.text), MatricesOfKind(AnaglyphKind::Dubois));
        return;
    }
    try {
        ParseAnaglyphMatrices(file.text);
        // Reached only if the parser took a faulty file.
        FAIL() << "accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find(file.errorPart), std::string::npos) << error.what();
    }
}

// A file holds 18 numbers: three rows of three for the left eye, then three for the right. The
// first case also has a plus sign, a carriage return, a comment glued to a number and no final
// line break. In the last one, the right eye's green and blue rows are 0 1 -1 and 0 -1 1: each is
// the other negated, so both tell only the difference of green and blue, which is 0 for every
// grey.
INSTANTIATE_TEST_SUITE_P(
    Files, MatrixFileTest,
    ::testing::Values(
        MatrixFileCase{"CommentsAndAnyWhiteSpace",
                       "# Dubois, red-cyan\n0.437 0.449 0.164\t# red\n-0.062 -0.062 -0.024\r\n-0.048 -0.050 -0.017\n"
                       "\n#right eye\n-0.011 -0.032 -0.007 +0.377 0.761 0.009#no space\n-0.026   -0.093 1.234",
                       nullptr},
        MatrixFileCase{"SeventeenNumbers", "1 0 0  0 0 0  0 0 0  0 0 0  0 1 0  0 0", "it holds 17 numbers"},
        MatrixFileCase{"NineteenNumbers", "1 0 0  0 0 0  0 0 0  0 0 0  0 1 0  0 0 1  5", "it holds 19 numbers"},
        MatrixFileCase{"NoNumbers", "# nothing but a comment\n", "it holds 0 numbers"},
        MatrixFileCase{"NotANumber", "1 0 0  0 0 0  0 0 0  0 0 0  0 1 0  0 0 1x", "\"1x\" is not a number"},
        MatrixFileCase{"NotFinite", "1 0 0  0 0 0  0 0 0  0 0 0  0 1 0  0 0 inf", "\"inf\" is not a number"},
        MatrixFileCase{"RightEyeSeenNowhere", "1 0 0  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0", kAnaglyphMatrixUnsolvable},
        MatrixFileCase{"GreenAndBlueAgainstEachOther", "1 0 0  0 0 0  0 0 0  0 0 0  0 1 -1  0 -1 1",
                       kAnaglyphMatrixUnsolvable}));

// --- Reading each kind.

struct Reconstructed {
    OwnedRaster result;
    OwnedRaster upsampled;
};

// The right picture `readAs` gives for an anaglyph: the kind's own path, or
// for `todaysPath` the search as a colour anaglyph always took it.
Reconstructed Reconstruct(const OwnedRaster& leftPicture, const OwnedRaster& anaglyphPicture,
                          const AnaglyphMatrices& readAs, bool wide, bool todaysPath = false,
                          const RowHook& afterRow = kKeepGoing) {
    // The searches work on copies, so the caller's pictures, one of them shared between tests,
    // stay as they are.
    OwnedRaster left = leftPicture;
    OwnedRaster anaglyph = anaglyphPicture;
    // The result starts all white, which lets a test tell rows that a stopped run never reached.
    // The upsampled picture has one extra sample between each two neighbours: 200 by 150 pixels
    // become 399 by 299.
    Reconstructed made{OwnedRaster(left.Width(), left.Height(), 0xFFFFFF),
                       OwnedRaster(2 * left.Width() - 1, 2 * left.Height() - 1)};
    // Must come before either search, since both read the upsampled picture.
    UpsampleLeftImage(left.View(), made.upsampled.View());
    // This path takes no matrices, so readAs has no effect here.
    if (todaysPath) {
        if (wide)
            ReconstructRightImageWide(anaglyph.View(), made.upsampled.View(), made.result.View(), afterRow);
        else
            ReconstructRightImage(anaglyph.View(), made.upsampled.View(), made.result.View(), afterRow);
    } else {
        // Unlike the colour path, this one also gets the left picture at its own size and takes
        // the search width as an argument.
        ReconstructRightImageOfKind(AnaglyphReading(readAs), anaglyph.View(), left.View(), made.upsampled.View(),
                                    made.result.View(), wide, afterRow);
    }
    return made;
}

// The scene is made at the first call and then shared by the tests that ask for it, which saves
// making it again. It is returned as const, so a test that needs to change a picture must copy it
// first.
const SyntheticStereoPair& Photograph() {
    static const SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(200, 150, 3, SceneColours::Photographic);
    return pair;
}

TEST(AnaglyphKinds, TheColourKindThroughTheKindsPathGivesTodaysBytes) {
    const SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(160, 120, 11);
    const AnaglyphMatrices colour = MatricesOfKind(AnaglyphKind::Colour);
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "standard");
        // Compares whole pictures for equality, not closeness: the kind's path must not change a
        // single pixel of a colour anaglyph's result.
        EXPECT_EQ(Reconstruct(pair.left, pair.anaglyph, colour, wide).result,
                  Reconstruct(pair.left, pair.anaglyph, colour, wide, true).result);
    }
}

TEST(AnaglyphKinds, HalfColourAndOptimizedGiveTheColourAnaglyphsResult) {
    // Their green and blue are the colour anaglyph's; only the red, which the
    // search leaves aside, differs.
    const SyntheticStereoPair& pair = Photograph();
    // The reference comes from the colour path and the results below from the kinds' path, so the
    // equality holds across both paths as well as across the kinds.
    const OwnedRaster fromColour =
        Reconstruct(pair.left, pair.anaglyph, MatricesOfKind(AnaglyphKind::Colour), false, true).result;
    for (const AnaglyphKind kind : {AnaglyphKind::HalfColour, AnaglyphKind::Optimized}) {
        SCOPED_TRACE(DisplayNameOfKind(kind));
        const OwnedRaster anaglyph = testing::MakeAnaglyph(pair.left, pair.right, MatricesOfKind(kind));
        EXPECT_EQ(Reconstruct(pair.left, anaglyph, MatricesOfKind(kind), false).result, fromColour);
    }
}

// Anaglyphs of other kinds than colour carry a mix of the left picture's
// channels as their red. Where a JPEG file moved that red, the left picture
// with the mix stands in for the left picture's red, and the reds differ;
// an anaglyph as made, with the kind's brightness formula or another, carries
// exactly its own red; a red brightened beyond any mix, or an anaglyph of
// another scene, carries none.
struct MixedRedCase {
    const char* name;
    std::function<OwnedRaster(const SyntheticStereoPair&)> anaglyphOf;
    // What CarryMixedRed returns. False has two meanings, which redsDiffer separates: with equal
    // reds the anaglyph holds the mix exactly, with differing reds no mix was found to explain it.
    bool carried;
    // Whether the anaglyph's red still differs from the red of the picture CarryMixedRed wrote.
    bool redsDiffer;
};

OwnedRaster OfKind(const SyntheticStereoPair& pair, AnaglyphKind kind) {
    return testing::MakeAnaglyph(pair.left, pair.right, MatricesOfKind(kind));
}

TEST(AnaglyphKinds, AMixedRedIsCarriedWhereALossyFileMovedIt) {
    AnaglyphMatrices otherBrightness = MatricesOfKind(AnaglyphKind::HalfColour);
    // Replaces only the red row of the left eye; green and blue stay half-colour's. The weights
    // sum to 1, so greys keep their brightness.
    otherBrightness.left[0] = {0.2126, 0.7152, 0.0722};
    const SyntheticStereoPair& pair = Photograph();
    const SyntheticStereoPair otherScene = testing::MakeSyntheticStereoPair(200, 150, 9, SceneColours::Photographic);
    // Some of the functions hold references to otherBrightness and otherScene, so both must
    // outlive this table.
    const MixedRedCase cases[] = {
        {"half-colour as made", [](const auto& p) { return OfKind(p, AnaglyphKind::HalfColour); }, false, false},
        {"another brightness as made",
         [&](const auto& p) { return testing::MakeAnaglyph(p.left, p.right, otherBrightness); }, false, false},
        {"half-colour through JPEG 75",
         [](const auto& p) { return testing::ThroughJpeg(OfKind(p, AnaglyphKind::HalfColour), 75); }, true, true},
        {"another brightness through JPEG 75",
         [&](const auto& p) { return testing::ThroughJpeg(testing::MakeAnaglyph(p.left, p.right, otherBrightness), 75); },
         true, true},
        {"optimized through JPEG 50",
         [](const auto& p) { return testing::ThroughJpeg(OfKind(p, AnaglyphKind::Optimized), 50); }, true, true},
        {"grey through JPEG 75", [](const auto& p) { return testing::ThroughJpeg(OfKind(p, AnaglyphKind::Grey), 75); },
         true, true},
        {"Dubois as made, its red holding a little of the right eye",
         [](const auto& p) { return OfKind(p, AnaglyphKind::Dubois); }, false, true},
        {"Dubois through JPEG 75",
         [](const auto& p) { return testing::ThroughJpeg(OfKind(p, AnaglyphKind::Dubois), 75); }, true, true},
        {"brightened red as made",
         [](const auto& p) { return testing::MakeBrightenedOptimizedAnaglyph(p.left, p.right); }, false, true},
        {"another scene's anaglyph", [&](const auto&) { return OfKind(otherScene, AnaglyphKind::HalfColour); }, false,
         true},
    };
    for (const MixedRedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case from the same pair, so only the anaglyph varies between the
        // cases.
        OwnedRaster anaglyph = c.anaglyphOf(pair);
        OwnedRaster left = pair.left;
        OwnedRaster carrying(left.Width(), left.Height());
        EXPECT_EQ(CarryMixedRed(anaglyph.View(), left.View(), carrying.View(), 2), c.carried);
        EXPECT_EQ(RedsDiffer({anaglyph.View(), carrying.View()}), c.redsDiffer);
        // Whether or not a mix was carried, only the red may change: every bit outside kRedMask
        // must still be the left picture's, in every case of the table.
        for (int y = 0; y < left.Height(); ++y)
            for (int x = 0; x < left.Width(); ++x)
                ASSERT_EQ(carrying.At(x, y) & ~kRedMask, left.At(x, y) & ~kRedMask) << "at " << x << ", " << y;
    }
    // Pictures of one colour, or too small for one block, fix no mix.
    for (const auto& [width, height] : {std::pair{40, 30}, std::pair{3, 50}}) {
        // Green and blue agree in both pictures, while red is 51 on the left and 64 in the
        // anaglyph. With a single colour, countless sets of three weights turn 51, 102, 153 into
        // 64, so nothing singles one out.
        OwnedRaster left(width, height, 0x336699);
        OwnedRaster anaglyph(width, height, 0x406699);
        OwnedRaster carrying(width, height);
        EXPECT_FALSE(CarryMixedRed(anaglyph.View(), left.View(), carrying.View(), 2)) << width << " x " << height;
    }
}

struct KindQuality {
    AnaglyphKind kind;
    // The floor holds for green and blue together. Red has no fixed floor, as it is measured
    // against the colour anaglyph's result in the same run.
    double leastGreenBlue;  // dB
};

void PrintTo(const KindQuality& quality, std::ostream* out) { *out << DisplayNameOfKind(quality.kind); }

class KindQualityTest : public ::testing::TestWithParam<KindQuality> {};

// Measured on this scene: red 38.2 dB from the colour anaglyph; grey and
// true 39.1 dB red and 43.2 dB green/blue; Dubois 38.8 dB red and 46.7 dB
// green/blue. The floors sit 1.5 to 2 dB below.
TEST_P(KindQualityTest, RecoversTheRightPictureAsWellAsFromAColourAnaglyph) {
    const SyntheticStereoPair& pair = Photograph();
    // The yardstick for red: the same scene rebuilt from its colour anaglyph by the colour path.
    const OwnedRaster fromColour =
        Reconstruct(pair.left, pair.anaglyph, MatricesOfKind(AnaglyphKind::Colour), false, true).result;
    const double colourRed = testing::ChannelPsnr(fromColour, pair.right, kSearchMargin, PsnrChannels::Red);
    const AnaglyphMatrices matrices = MatricesOfKind(GetParam().kind);
    const OwnedRaster result =
        Reconstruct(pair.left, testing::MakeAnaglyph(pair.left, pair.right, matrices), matrices, false).result;
    const double red = testing::ChannelPsnr(result, pair.right, kSearchMargin, PsnrChannels::Red);
    const double greenBlue = testing::ChannelPsnr(result, pair.right, kSearchMargin, PsnrChannels::GreenBlue);
    // Recorded properties go into GoogleTest's XML or JSON report, so the measured values can be
    // read even when the test passes, for instance to set the floors anew.
    RecordProperty("colour_red_psnr_dB", std::to_string(colourRed));
    RecordProperty("red_psnr_dB", std::to_string(red));
    RecordProperty("green_blue_psnr_dB", std::to_string(greenBlue));
    // By the figures above, this leaves 0.9 dB of room for grey and true and 0.6 dB for Dubois, so
    // a small loss in red fails sooner than one in green and blue.
    EXPECT_GE(red, colourRed);
    EXPECT_GE(greenBlue, GetParam().leastGreenBlue);
}

// Each floor is the measured value less 1.7 dB: 43.2 gives 41.5, and 46.7 gives 45.
INSTANTIATE_TEST_SUITE_P(Kinds, KindQualityTest,
                         ::testing::Values(KindQuality{AnaglyphKind::Grey, 41.5}, KindQuality{AnaglyphKind::True, 41.5},
                                           KindQuality{AnaglyphKind::Dubois, 45}));

TEST(AnaglyphKinds, ATrueAnaglyphsGreenIsNotCompared) {
    // Its green is black; whatever a file's errors put there changes nothing.
    const SyntheticStereoPair& pair = Photograph();
    const AnaglyphMatrices matrices = MatricesOfKind(AnaglyphKind::True);
    const OwnedRaster anaglyph = testing::MakeAnaglyph(pair.left, pair.right, matrices);
    OwnedRaster noisyGreen = anaglyph;
    // Puts 0 to 39 into the green byte: at x 1, y 2 it is (7 + 26) % 40 = 33. The green was 0, so
    // the OR works as an addition, and nothing spills into red or blue.
    for (int y = 0; y < anaglyph.Height(); ++y)
        for (int x = 0; x < anaglyph.Width(); ++x)
            noisyGreen.At(x, y) |= static_cast<PixelWord>((x * 7 + y * 13) % 40) << 8;
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "standard");
        EXPECT_EQ(Reconstruct(pair.left, noisyGreen, matrices, wide).result,
                  Reconstruct(pair.left, anaglyph, matrices, wide).result);
    }
}

TEST(AnaglyphKinds, AScaledKindsRowsAreFinalWhenHandedOver) {
    // Grey scales the matched place's green and blue, which need the row's
    // offsets: a row the window shows during the run, or a stopped run
    // leaves, is the finished run's row, and later rows stay untouched.
    const SyntheticStereoPair& pair = Photograph();
    const AnaglyphMatrices matrices = MatricesOfKind(AnaglyphKind::Grey);
    const OwnedRaster anaglyph = testing::MakeAnaglyph(pair.left, pair.right, matrices);
    // Being constexpr, it can be used in the hook below without a capture.
    constexpr int kLastRow = 40;
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "standard");
        const OwnedRaster finished = Reconstruct(pair.left, anaglyph, matrices, wide).result;
        // The hook returns true at row 40, so the run ends once rows 0 to 40 are written.
        const OwnedRaster stopped =
            Reconstruct(pair.left, anaglyph, matrices, wide, false, [](int row) { return row == kLastRow; }).result;
        for (int y = 0; y < pair.left.Height(); ++y) {
            for (int x = 0; x < pair.left.Width(); ++x) {
                // Rows 0 to 40 must equal the finished run's, and rows 41 to 149 must still hold
                // the white that Reconstruct filled in. A row handed over before its scaling would
                // fail the first half, a row written ahead the second.
                ASSERT_EQ(stopped.At(x, y), y <= kLastRow ? finished.At(x, y) : 0xFFFFFFu)
                    << "at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(AnaglyphKinds, EveryInstructionSetMakesTheViewsOfThePlainSum) {
    // Weights of both signs, a constant that clamps some sums below 0 and
    // others above 255, and rows that end inside a vector.
    const ChannelWeights green{-9000, 70000, 3000, 20000, 1 << 15};
    const ChannelWeights blue{4000, -30000, 81000, -15000, -(20 << 16)};
    const std::vector<PixelWord> picture = testing::ScatteredWords(131, 12345);
    const std::vector<PixelWord> own = testing::ShiftedWords(picture, 5);
    // Highway lists the instruction sets that were compiled in and that this processor supports,
    // so how many are tested depends on the machine.
    for (const std::int64_t instructionSet : hwy::SupportedAndGeneratedTargets()) {
        // Lives for one pass of the loop, so each pass runs under its own instruction set.
        const testing::InstructionSetPin pin(instructionSet);
        SCOPED_TRACE(hwy::TargetName(instructionSet));
        // Covers an empty row, rows shorter than many vectors, a round 16, and the whole 131,
        // which is 8 times 16 and 3 more.
        for (const int count : {0, 1, 7, 16, 131}) {
            for (const PixelWord keep : {PixelWord{0}, kRedMask}) {
                // All 131 words start with a marker, whatever the count, so that a write past the
                // row's end shows.
                std::vector<PixelWord> viewed(picture.size(), 0xABCDEF);
                ViewRow(picture.data(), own.data(), viewed.data(), count, green, blue, keep);
                // Runs over the whole buffer: with count 7, words 0 to 6 must equal the one-pixel
                // function's result and words 7 to 130 must still be the marker.
                for (int x = 0; x < static_cast<int>(picture.size()); ++x) {
                    const PixelWord expected =
                        x < count ? ViewPixel(picture[x], own[x], green, blue, keep) : PixelWord{0xABCDEF};
                    ASSERT_EQ(viewed[x], expected) << "count " << count << ", at " << x;
                }
            }
        }
    }
}

// --- Telling the kinds apart.

struct DetectionCase {
    const char* name;
    // The kind the detection must name. Where brightened is set, it no longer chooses the matrices
    // and is only the expected answer.
    AnaglyphKind made;
    bool brightened;
};

void PrintTo(const DetectionCase& detection, std::ostream* out) { *out << detection.name; }

class DetectionTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTest, FindsTheKindAsMadeAndAfterAJpegFile) {
    const DetectionCase& detection = GetParam();
    // Both ways of colouring the scene must give the same answer, so the detection cannot lean on
    // one of them.
    for (const SceneColours colours : {SceneColours::Photographic, SceneColours::Independent}) {
        SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(240, 180, 5, colours);
        OwnedRaster anaglyph = detection.brightened
                                   ? testing::MakeBrightenedOptimizedAnaglyph(pair.left, pair.right)
                                   : testing::MakeAnaglyph(pair.left, pair.right, MatricesOfKind(detection.made));
        OwnedRaster jpeg = testing::ThroughJpeg(anaglyph, 90);
        // The detection returns an optional, and an empty one equals no kind, so finding nothing
        // fails here as well.
        EXPECT_EQ(DetectAnaglyphKind(pair.left.View(), anaglyph.View()), detection.made);
        EXPECT_EQ(DetectAnaglyphKind(pair.left.View(), jpeg.View()), detection.made) << "after JPEG";
    }
}

// The brightened case expects plain Optimized: a changed red must not turn it into another kind or
// into none.
INSTANTIATE_TEST_SUITE_P(Kinds, DetectionTest,
                         ::testing::Values(DetectionCase{"Colour", AnaglyphKind::Colour, false},
                                           DetectionCase{"HalfColour", AnaglyphKind::HalfColour, false},
                                           DetectionCase{"Optimized", AnaglyphKind::Optimized, false},
                                           DetectionCase{"OptimizedRedBrightened", AnaglyphKind::Optimized, true},
                                           DetectionCase{"Grey", AnaglyphKind::Grey, false},
                                           DetectionCase{"True", AnaglyphKind::True, false},
                                           DetectionCase{"Dubois", AnaglyphKind::Dubois, false}));

TEST(AnaglyphDetection, ALeftPictureOfAnotherSceneFitsNoKind) {
    SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(240, 180, 5, SceneColours::Photographic);
    SyntheticStereoPair other = testing::MakeSyntheticStereoPair(240, 180, 9, SceneColours::Photographic);
    // Both scenes have the same size and colouring and differ only in their seed, so the refusal
    // must come from the contents.
    EXPECT_EQ(DetectAnaglyphKind(other.left.View(), pair.anaglyph.View()), std::nullopt);
    // Nor does a picture the search computes nothing of.
    OwnedRaster small(32, 100, 0x808080);
    // The same picture serves as left and anaglyph, so no mismatch between the two can be the
    // reason for finding nothing.
    EXPECT_EQ(DetectAnaglyphKind(small.View(), small.View()), std::nullopt);
}

}  // namespace
}  // namespace stereomend
