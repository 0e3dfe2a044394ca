// The check that a left picture and an anaglyph belong together, on made-up
// pairs and on the ways real pairs go wrong. JPEG files are made with Qt's
// writer, which subsamples the colours as most cameras and web pages do.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "JpegRoundTrip.h"
#include "KindAnaglyphs.h"
#include "Messages.h"
#include "PairCheck.h"
#include "SyntheticScene.h"
#include "WideScene.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;
using testing::ThroughJpeg;
using testing::SceneColours;
using testing::SyntheticStereoPair;

// A half-colour anaglyph: the left picture's brightness as red.
OwnedRaster HalfColourAnaglyph(const SyntheticStereoPair& pair) {
    // Starts from a copy of the colour anaglyph and exchanges only its red, so green and blue
    // remain the right picture's.
    OwnedRaster anaglyph = pair.anaglyph;
    for (int y = 0; y < anaglyph.Height(); ++y)
        for (int x = 0; x < anaglyph.Width(); ++x) {
            const PixelWord left = pair.left.At(x, y);
            // The weights add up to 1000, so the brightness stays within 0 to 255 and needs no
            // clamping before it is shifted into the red byte. A left pixel of (200, 100, 50)
            // gives 124200 / 1000 = 124.
            const int brightness = (299 * Red(left) + 587 * Green(left) + 114 * Blue(left)) / 1000;
            anaglyph.At(x, y) = (anaglyph.At(x, y) & ~kRedMask) | static_cast<PixelWord>(brightness) << 16;
        }
    return anaglyph;
}

// Belongs means no warning at all; the other two stand for the two different warning texts.
enum class Verdict { Belongs, RedDiffers, Swapped };

// The pair is held as a function, so its pictures are made when the test runs and not while the
// cases are being registered. The first picture is handed over as the left one, whatever it really
// shows.
struct PairCase {
    const char* name;
    std::function<std::pair<OwnedRaster, OwnedRaster>()> leftAndAnaglyph;
    Verdict expected;
};

void PrintTo(const PairCase& pairCase, std::ostream* out) { *out << pairCase.name; }

class PairWarningTest : public ::testing::TestWithParam<PairCase> {};

// Each verdict is checked by the text of the warning and not just by its presence, so a swapped
// pair reported as a red mismatch fails too.
TEST_P(PairWarningTest, WarnsExactlyWhenThePairIsWrong) {
    auto [left, anaglyph] = GetParam().leftAndAnaglyph();
    const std::optional<std::string> warning = PairWarning(left.View(), anaglyph.View());
    // The measurements are calculated on each run but printed only with a failure, where they show
    // how far a case lies from the limit.
    SCOPED_TRACE(::testing::Message() << "red " << RedPsnrOverSearchedArea(left.View(), anaglyph.View())
                                      << " dB, likeness " << AnaglyphLikeness(left.View()) << " (left) "
                                      << AnaglyphLikeness(anaglyph.View()) << " (anaglyph)");
    switch (GetParam().expected) {
    case Verdict::Belongs:
        EXPECT_EQ(warning, std::nullopt);
        break;
    case Verdict::RedDiffers:
        // This has to be an ASSERT, since the next line dereferences the warning.
        ASSERT_TRUE(warning.has_value());
        // Searching backwards from position 0 can match only at the start, so this checks a
        // prefix. What follows the bracket is the measured ratio, which differs from case to case.
        EXPECT_EQ(warning->rfind("The anaglyph's red does not match the left image's red (", 0), 0u) << *warning;
        break;
    case Verdict::Swapped:
        EXPECT_EQ(warning, std::string(kPairSwapped));
        break;
    }
}

// The seed selects the scene: cases that need a left picture of another scene take a different
// seed at the same size.
SyntheticStereoPair Pair(int width, int height, std::uint32_t seed, SceneColours colours) {
    return testing::MakeSyntheticStereoPair(width, height, seed, colours);
}

// The function at the end makes the test names, so each case name must be unique and consist of
// letters, digits and underscores only, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(
    PairCheck, PairWarningTest,
    ::testing::Values(
        PairCase{"MatchingPair",
                 [] {
                     auto pair = Pair(320, 240, 1, SceneColours::Independent);
                     return std::pair(pair.left, pair.anaglyph);
                 },
                 Verdict::Belongs},
        PairCase{"MatchingPhotographicPair",
                 [] {
                     auto pair = Pair(320, 240, 2, SceneColours::Photographic);
                     return std::pair(pair.left, pair.anaglyph);
                 },
                 Verdict::Belongs},
        // Colour noise is the hardest case for subsampled JPEG colours.
        PairCase{"AnaglyphSavedAsJpegOfQuality50",
                 [] {
                     auto pair = Pair(200, 150, 7, SceneColours::Independent);
                     // Only the anaglyph goes through the JPEG file. The left picture stays exact,
                     // so the whole difference in red is coding loss, and that must not be taken
                     // for a wrong pair.
                     return std::pair(pair.left, ThroughJpeg(pair.anaglyph, 50));
                 },
                 Verdict::Belongs},
        PairCase{"BothSavedAsJpegOfQuality75",
                 [] {
                     auto pair = Pair(320, 240, 3, SceneColours::Photographic);
                     // Here both reds carry coding losses of their own, which must still not add
                     // up to a warning.
                     return std::pair(ThroughJpeg(pair.left, 75), ThroughJpeg(pair.anaglyph, 75));
                 },
                 Verdict::Belongs},
        PairCase{"LeftPictureOfAnotherScene",
                 [] {
                     // Seeds 101 and 1 give two unrelated scenes of equal size, so size cannot
                     // give the mismatch away.
                     return std::pair(Pair(320, 240, 101, SceneColours::Independent).left,
                                      Pair(320, 240, 1, SceneColours::Independent).anaglyph);
                 },
                 Verdict::RedDiffers},
        PairCase{"LeftPictureOfAnotherPhotographicScene",
                 [] {
                     return std::pair(Pair(320, 240, 102, SceneColours::Photographic).left,
                                      Pair(320, 240, 2, SceneColours::Photographic).anaglyph);
                 },
                 Verdict::RedDiffers},
        PairCase{"HalfColourAnaglyph",
                 [] {
                     auto pair = Pair(320, 240, 1, SceneColours::Independent);
                     // Both pictures show the same scene, yet the red is a brightness and not the
                     // left picture's red, so the pair counts as mismatched.
                     return std::pair(pair.left, HalfColourAnaglyph(pair));
                 },
                 Verdict::RedDiffers},
        PairCase{"SwappedPhotographicPair",
                 [] {
                     auto pair = Pair(320, 240, 2, SceneColours::Photographic);
                     // The pictures change places: the anaglyph is given as the left picture and
                     // the left picture as the anaglyph. The reds agree as well as before, so only
                     // the likeness of the two can reveal it.
                     return std::pair(pair.anaglyph, pair.left);
                 },
                 Verdict::Swapped},
        PairCase{"SwappedPhotographicPairSavedAsJpeg",
                 [] {
                     auto pair = Pair(320, 240, 3, SceneColours::Photographic);
                     return std::pair(ThroughJpeg(pair.anaglyph, 75), ThroughJpeg(pair.left, 75));
                 },
                 Verdict::Swapped}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// In a picture of 40 by 36 the margin of 16 leaves columns 16 to 23 and rows 16 to 19. The steps
// build on each other: each changes the same anaglyph further.
TEST(PairCheck, RedIsComparedOnlyWhereTheSearchComputes) {
    OwnedRaster left(40, 36, 0x00646464);
    OwnedRaster anaglyph(40, 36, 0x00646464);
    // The margin may differ at will.
    for (int x = 0; x < 40; ++x)
        anaglyph.At(x, 0) = anaglyph.At(x, 35) = 0x00FF0000;
    // Equal reds mean an error of zero and an infinite ratio. The comparison must be exact,
    // because EXPECT_NEAR would subtract infinity from infinity and fail on the resulting NaN.
    EXPECT_EQ(RedPsnrOverSearchedArea(left.View(), anaglyph.View()), INFINITY);
    // One step of red everywhere inside: 10 log10(255^2 / 1).
    for (int y = 16; y < 20; ++y)
        for (int x = 16; x < 24; ++x)
            anaglyph.At(x, y) = 0x00656464;
    EXPECT_NEAR(RedPsnrOverSearchedArea(left.View(), anaglyph.View()), 48.13, 0.01);
    // Green and blue do not count.
    anaglyph.At(20, 17) = 0x0065FFFF;
    // The pixel's red is still 0x65, so the ratio from the step before must come out again.
    EXPECT_NEAR(RedPsnrOverSearchedArea(left.View(), anaglyph.View()), 48.13, 0.01);
}

TEST(PairCheck, PicturesWithNothingToComputeGetNoWarning) {
    // 32 columns: the search computes no pixel, so nothing can go wrong.
    OwnedRaster left(32, 100, 0x00FF0000);
    // The reds are 255 apart everywhere, so comparing even one pixel would bring a warning. The
    // height of 100 is ample; the width alone leaves nothing to compare.
    OwnedRaster anaglyph(32, 100, 0x0000FFFF);
    EXPECT_EQ(PairWarning(left.View(), anaglyph.View()), std::nullopt);
}

// The two steps enclose the limit: 24.05 dB passes and 23.52 dB warns. A limit moved out of that
// gap fails here, and the colours then have to be chosen anew.
TEST(PairCheck, TheWarningGivesTheMeasuredRatio) {
    OwnedRaster left(40, 40, 0x00000000);
    OwnedRaster anaglyph(40, 40, 0x00100000);  // red 16 apart: 10 log10(255^2 / 256) = 24.05 dB
    EXPECT_EQ(PairWarning(left.View(), anaglyph.View()), std::nullopt);
    anaglyph = OwnedRaster(40, 40, 0x00110000);  // 17 apart: 23.52 dB
    const std::optional<std::string> warning = PairWarning(left.View(), anaglyph.View());
    ASSERT_TRUE(warning.has_value());
    // The ratio is given with one decimal: 10 log10(65025 / 289) = 23.52 appears as 23.5.
    EXPECT_NE(warning->find("(23.5 dB)"), std::string::npos) << *warning;
}

// The red is compared with what the kind the anaglyph is read as predicts;
// when that fails and another kind fits, the warning names it.
struct KindCheckCase {
    // The anaglyph is made as one kind and read as another or the same. betterKind is looked at
    // only in cases that warn.
    const char* name;
    AnaglyphKind made;
    AnaglyphKind readAs;
    bool warns;
    std::optional<AnaglyphKind> betterKind;
};

void PrintTo(const KindCheckCase& check, std::ostream* out) { *out << check.name; }

class KindPairCheckTest : public ::testing::TestWithParam<KindCheckCase> {};

TEST_P(KindPairCheckTest, ComparesTheRedWithTheKindsPrediction) {
    const KindCheckCase& check = GetParam();
    auto pair = Pair(320, 240, 2, SceneColours::Photographic);
    // The anaglyph is mixed anew from the left and right pictures with the matrices of the kind
    // under test; the ready-made pair.anaglyph is not used.
    OwnedRaster anaglyph = testing::MakeAnaglyph(pair.left, pair.right, MatricesOfKind(check.made));
    const std::optional<PairWarningDetails> warning =
        PairWarningFor(pair.left.View(), anaglyph.View(), AnaglyphReading(MatricesOfKind(check.readAs)));
    // Once this has passed, a missing warning is the expected outcome, so the early return below
    // ends a successful test.
    ASSERT_EQ(warning.has_value(), check.warns) << (warning ? warning->text : "");
    if (!warning)
        return;
    // The kind is checked as a value here and as part of the text below, so the two cannot drift
    // apart.
    EXPECT_EQ(warning->betterKind, check.betterKind) << warning->text;
    if (check.betterKind) {
        EXPECT_NE(warning->text.find(std::string("It fits another kind of anaglyph: ") +
                                     DisplayNameOfKind(*check.betterKind)),
                  std::string::npos)
            << warning->text;
    }
    // The kind the anaglyph was read as must be named unless it is Colour, for which this test
    // asks nothing. Of the present cases only ColourReadAsDubois gets here.
    if (check.readAs != AnaglyphKind::Colour) {
        EXPECT_NE(warning->text.find(DisplayNameOfKind(check.readAs)), std::string::npos) << warning->text;
    }
}

// No naming function is given, so GoogleTest numbers these tests from 0 in list order. Inserting a
// case in the middle changes the names of those after it; the name field appears only in messages.
INSTANTIATE_TEST_SUITE_P(
    PairCheck, KindPairCheckTest,
    ::testing::Values(
        KindCheckCase{"DuboisReadAsColour", AnaglyphKind::Dubois, AnaglyphKind::Colour, true, AnaglyphKind::Dubois},
        KindCheckCase{"HalfColourReadAsColour", AnaglyphKind::HalfColour, AnaglyphKind::Colour, true,
                      AnaglyphKind::HalfColour},
        KindCheckCase{"ColourReadAsDubois", AnaglyphKind::Colour, AnaglyphKind::Dubois, true, AnaglyphKind::Colour},
        KindCheckCase{"DuboisReadAsDubois", AnaglyphKind::Dubois, AnaglyphKind::Dubois, false, std::nullopt},
        KindCheckCase{"GreyReadAsGrey", AnaglyphKind::Grey, AnaglyphKind::Grey, false, std::nullopt},
        KindCheckCase{"OptimizedReadAsOptimized", AnaglyphKind::Optimized, AnaglyphKind::Optimized, false,
                      std::nullopt}));

// The anaglyph is the one from DuboisReadAsColour, where Dubois is suggested. With a left picture
// of another scene no kind predicts the red, so the warning must come without a suggestion.
TEST(PairCheck, ALeftPictureOfAnotherSceneNamesNoKind) {
    auto pair = Pair(320, 240, 2, SceneColours::Photographic);
    auto other = Pair(320, 240, 4, SceneColours::Photographic);
    OwnedRaster anaglyph = testing::MakeAnaglyph(pair.left, pair.right, MatricesOfKind(AnaglyphKind::Dubois));
    const std::optional<PairWarningDetails> warning = PairWarningFor(
        other.left.View(), anaglyph.View(), AnaglyphReading(MatricesOfKind(AnaglyphKind::Colour)));
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->betterKind, std::nullopt) << warning->text;
}

// The anaglyph is told from the left picture by its red alone departing from
// its green and blue; dropped pictures are sorted by this.
struct LikenessCase {
    const char* name;
    int width, height;
    std::uint32_t seed;
    SceneColours colours;
};

void PrintTo(const LikenessCase& likeness, std::ostream* out) { *out << likeness.name; }

class AnaglyphLikenessTest : public ::testing::TestWithParam<LikenessCase> {};

// Only the order of the two scores is checked, not their size, and equal scores fail.
TEST_P(AnaglyphLikenessTest, TheAnaglyphLooksMoreLikeOneThanTheLeftPicture) {
    const LikenessCase& likeness = GetParam();
    auto pair = Pair(likeness.width, likeness.height, likeness.seed, likeness.colours);
    EXPECT_GT(AnaglyphLikeness(pair.anaglyph.View()), AnaglyphLikeness(pair.left.View()));
}

INSTANTIATE_TEST_SUITE_P(PairCheck, AnaglyphLikenessTest,
                         ::testing::Values(LikenessCase{"SamplePair", 320, 240, 1, SceneColours::Independent},
                                           LikenessCase{"SmallPair", 200, 150, 7, SceneColours::Independent},
                                           LikenessCase{"PhotographSized", 1282, 1110, 3, SceneColours::Independent},
                                           LikenessCase{"Photographic", 320, 240, 2, SceneColours::Photographic}),
                         [](const ::testing::TestParamInfo<LikenessCase>& info) {
                             return std::string(info.param.name);
                         });

// Two pictures of one size given together, the anaglyph often a JPEG file
// from a web page and the left picture not: the anaglyph is told apart in
// either order. A JPEG file's smoothed colours make an anaglyph of unrelated
// colours, or of a wide scene, look less like one than its left picture.
struct ToldApartCase {
    // A quality of 0 leaves a picture as made; a value above 0 is the JPEG quality it is saved
    // with and read back.
    const char* name;
    std::function<SyntheticStereoPair()> pair;
    int anaglyphQuality;  // 0: as made
    int leftQuality;
};

void PrintTo(const ToldApartCase& toldApart, std::ostream* out) { *out << toldApart.name; }

class ToldApartTest : public ::testing::TestWithParam<ToldApartCase> {};

TEST_P(ToldApartTest, TheAnaglyphIsFoundInEitherOrder) {
    const ToldApartCase& c = GetParam();
    const SyntheticStereoPair pair = c.pair();
    OwnedRaster left = c.leftQuality > 0 ? ThroughJpeg(pair.left, c.leftQuality) : pair.left;
    OwnedRaster anaglyph = c.anaglyphQuality > 0 ? ThroughJpeg(pair.anaglyph, c.anaglyphQuality) : pair.anaglyph;
    // The same two pictures are given in both orders and the answer must turn with them, so one
    // that merely favours a position fails one of the two checks.
    const AnaglyphToldApart leftFirst = TellAnaglyphApart(left.View(), anaglyph.View());
    const AnaglyphToldApart anaglyphFirst = TellAnaglyphApart(anaglyph.View(), left.View());
    EXPECT_FALSE(leftFirst.firstIsAnaglyph);
    EXPECT_TRUE(anaglyphFirst.firstIsAnaglyph);
    // The pictures have equal sizes, so the decision must rest on their contents.
    EXPECT_FALSE(leftFirst.bySize);
}

// These three are named functions because several cases share each of them. A call makes the pair
// afresh from fixed arguments, so the cases differ only in their JPEG qualities.
SyntheticStereoPair UnrelatedColours() { return Pair(320, 240, 3, SceneColours::Independent); }
SyntheticStereoPair PhotographColours() { return Pair(320, 240, 7, SceneColours::Photographic); }
SyntheticStereoPair WideScene() { return testing::MakeWideStereoPair(640); }

INSTANTIATE_TEST_SUITE_P(
    PairCheck, ToldApartTest,
    ::testing::Values(ToldApartCase{"UnrelatedColours", UnrelatedColours, 0, 0},
                      ToldApartCase{"UnrelatedColoursAnaglyphJpeg75", UnrelatedColours, 75, 0},
                      ToldApartCase{"UnrelatedColoursAnaglyphJpeg50", UnrelatedColours, 50, 0},
                      ToldApartCase{"UnrelatedColoursBothJpeg75", UnrelatedColours, 75, 75},
                      ToldApartCase{"PhotographAnaglyphJpeg50", PhotographColours, 50, 0},
                      ToldApartCase{"PhotographBothJpeg75", PhotographColours, 75, 75},
                      ToldApartCase{"WideScene", WideScene, 0, 0},
                      ToldApartCase{"WideSceneAnaglyphJpeg75", WideScene, 75, 0}),
    [](const ::testing::TestParamInfo<ToldApartCase>& info) { return std::string(info.param.name); });

// Pictures whose red changes with their cyan, against it or not at all,
// through a pattern whose changes grow from block to block: pixel by pixel
// gives 0, 2 and 1, and the block energies, equal or one of them flat, add 0.
struct ChannelsCase {
    // The red is a plain function pointer, which accepts the lambdas below only because they
    // capture nothing.
    const char* name;
    int (*red)(int grey);
    double likeness;
};

void PrintTo(const ChannelsCase& channels, std::ostream* out) { *out << channels.name; }

class LikenessOfChannelsTest : public ::testing::TestWithParam<ChannelsCase> {};

// Green and blue get the same grey, so the cyan is that grey itself and the red is a chosen
// function of it.
TEST_P(LikenessOfChannelsTest, ScoresHowTheRedChangesAgainstTheCyan) {
    const ChannelsCase& channels = GetParam();
    OwnedRaster picture(41, 13);
    for (int y = 0; y < picture.View().height; ++y) {
        for (int x = 0; x < picture.View().width; ++x) {
            // The remainder keeps the grey in one byte and makes it jump: x = 3, y = 2 gives 63 +
            // 12 + 6 = 81, while x = 6, y = 1 gives 261 and so 5.
            const int grey = (x * x * 7 + y * y * 3 + x * y) % 256;
            const PixelWord red = static_cast<PixelWord>(channels.red(grey));
            picture.At(x, y) = red << 16 | static_cast<PixelWord>(grey) << 8 | static_cast<PixelWord>(grey);
        }
    }
    // The tolerance covers rounding only. A flat red has no changes to compare and must still
    // score 1; a NaN would fail here.
    EXPECT_NEAR(AnaglyphLikeness(picture.View()), channels.likeness, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(PairCheck, LikenessOfChannelsTest,
                         ::testing::Values(ChannelsCase{"RedWithCyan", [](int grey) { return grey; }, 0.0},
                                           ChannelsCase{"RedAgainstCyan", [](int grey) { return 255 - grey; }, 2.0},
                                           ChannelsCase{"RedFlat", [](int) { return 100; }, 1.0}),
                         [](const ::testing::TestParamInfo<ChannelsCase>& info) {
                             return std::string(info.param.name);
                         });

// A picture of 4 by 3 must score exactly 0, the same as one whose red follows its cyan, so the
// score alone does not tell the two apart.
TEST(PairCheck, TooSmallToMeasureLooksLikeNothing) {
    OwnedRaster picture(4, 3, 0x00FF00FF);
    EXPECT_EQ(AnaglyphLikeness(picture.View()), 0.0);
}

}  // namespace
}  // namespace stereomend
