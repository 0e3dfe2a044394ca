// Runs whose anaglyph was scaled or cropped from the left picture's pair:
// found, aligned and recovered at the anaglyph's size, or refused with the
// reason before anything is computed.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BitmapRasters.h"
#include "FilledText.h"
#include "KindAnaglyphs.h"
#include "MatchWindow.h"
#include "Messages.h"
#include "PlacedPicture.h"
#include "ReconstructionRun.h"
#include "SyntheticScene.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;
using testing::ToBitmap;
using testing::ToRaster;

// Each test makes a synthetic stereo pair, places its anaglyph with a known scale and shift, runs
// RunReconstruction on it and compares the reported lines and the pictures with that placement. A
// placement maps anaglyph pixels to left ones: the scale is left pixels per anaglyph pixel, so
// scale 2 is reported as 50.0 %, and the shift is in left pixels. RunOn serves the tests that need
// only the placement lines and the result; those that detect the kind, collect warnings or expect
// a refusal call RunReconstruction themselves, because they need other hooks or must look at the
// pictures afterwards.
struct RunOutcome {
    Bitmap result;
    std::vector<std::string> lines;
    int leftWidth = 0;
};

// The pictures are taken by value because the run may replace the left one; the caller's pictures
// stay as they were.
RunOutcome RunOn(Bitmap left, Bitmap anaglyph, Alignment alignment = Alignment::WhenSizesDiffer) {
    RunOutcome run;
    Bitmap upsampled;
    AnaglyphChoice choice;
    choice.alignment = alignment;
    choice.aligned = [&](const std::string& line) { run.lines.push_back(line); };
    RunReconstruction({left, anaglyph, upsampled, run.result}, SearchKind::Standard, nullptr, nullptr,
                      [](int) { return false; }, nullptr, choice);
    // Read only after the run, which is what puts the left picture on the anaglyph's grid.
    run.leftWidth = left.Width();
    return run;
}

struct ScaledCase {
    const char* name;
    // Anaglyph pixels per left pixel, the inverse of the placement's scale.
    double anaglyphShare;
    // A sscanf format, so "%%" stands for one percent sign. The share is literal text in it: if
    // another share is reported, scanning stops before the first number and nothing is read.
    const char* report;  // scanned for the shift
};

// GoogleTest finds this overload by the argument's type and names the case with it in its messages
// instead of dumping the bytes of the struct.
void PrintTo(const ScaledCase& c, std::ostream* out) { *out << c.name; }

class ScaledAnaglyphRunTest : public ::testing::TestWithParam<ScaledCase> {};

// The anaglyph is the pair's, cropped by 5 % on the left and the top and
// scaled; the truth is the right picture cropped and scaled alike.
TEST_P(ScaledAnaglyphRunTest, RecoversTheRedAsWellAsFromPicturesOfEqualSize) {
    const ScaledCase& c = GetParam();
    constexpr int kWidth = 640, kHeight = 480;
    const testing::SyntheticStereoPair pair =
        MakeSyntheticStereoPair(kWidth, kHeight, 7, testing::SceneColours::Photographic);
    AnaglyphPlacement truth;
    truth.scale = 1 / c.anaglyphShare;
    // 5 % of 640 by 480 is 32 and 24 left pixels, the shifts expected of the report below.
    truth.shiftX = 0.05 * kWidth;
    truth.shiftY = 0.05 * kHeight;
    // What remains after the crop, in anaglyph pixels, rounded down so that it stays inside the
    // left picture. For a share of 0.33 this is 200 by 150, from 200.64 by 150.48.
    const int width = static_cast<int>(0.95 * kWidth * c.anaglyphShare);
    const int height = static_cast<int>(0.95 * kHeight * c.anaglyphShare);
    const OwnedRaster anaglyph = testing::PlacedPicture(pair.anaglyph, truth, width, height);
    const OwnedRaster right = testing::PlacedPicture(pair.right, truth, width, height);

    // The first run has to find the placement itself. The second gets the left picture already
    // placed with the true one, so its sizes agree, nothing is aligned, and its result is the
    // yardstick for the first.
    const RunOutcome aligned = RunOn(ToBitmap(pair.left), ToBitmap(anaglyph));
    const RunOutcome equal = RunOn(ToBitmap(testing::PlacedPicture(pair.left, truth, width, height)), ToBitmap(anaglyph));

    ASSERT_EQ(aligned.result.Width(), width);
    ASSERT_EQ(aligned.result.Height(), height);
    EXPECT_EQ(aligned.leftWidth, width);  // the left picture is now seen on the anaglyph's grid
    // The place is said to a tenth of a pixel, which the estimate may round either way.
    ASSERT_EQ(aligned.lines.size(), 1u);
    double shiftX = 0, shiftY = 0;
    // The count of 2 shows only that the text up to the second number matched; sscanf does not
    // tell whether what follows it did, so the ending is checked separately.
    ASSERT_EQ(std::sscanf(aligned.lines[0].c_str(), c.report, &shiftX, &shiftY), 2) << aligned.lines[0];
    // Wide enough for one step of the printed tenth, 31.9 or 32.1, but not for two.
    EXPECT_NEAR(shiftX, 32.0, 0.15) << aligned.lines[0];
    EXPECT_NEAR(shiftY, 24.0, 0.15) << aligned.lines[0];
    EXPECT_TRUE(aligned.lines[0].ends_with(" px, turned 0.0\u00b0")) << aligned.lines[0];
    EXPECT_TRUE(equal.lines.empty());
    const double alignedPsnr =
        testing::ChannelPsnr(ToRaster(aligned.result), right, kSearchMargin, testing::PsnrChannels::Red);
    const double equalPsnr =
        testing::ChannelPsnr(ToRaster(equal.result), right, kSearchMargin, testing::PsnrChannels::Red);
    // The found placement may cost at most half a decibel against the true one.
    EXPECT_GT(alignedPsnr, equalPsnr - 0.5) << "equal sizes: " << equalPsnr << " dB";
}

// The last argument makes each case's name part of the test's name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Shares, ScaledAnaglyphRunTest,
    ::testing::Values(
        ScaledCase{"Half", 0.5, "anaglyph found in the left picture at 50.0 %%, shifted %lf, %lf px"},
        ScaledCase{"Third", 0.33, "anaglyph found in the left picture at 33.0 %%, shifted %lf, %lf px"},
        ScaledCase{"EightTenths", 0.8, "anaglyph found in the left picture at 80.0 %%, shifted %lf, %lf px"}),
    [](const ::testing::TestParamInfo<ScaledCase>& info) { return info.param.name; });

// An anaglyph reaching 40 left pixels past the left picture's left side.
TEST(AnaglyphAlignmentRun, PartsOutsideTheLeftPictureAreWhiteAndSaid) {
    const testing::SyntheticStereoPair pair = MakeSyntheticStereoPair(640, 480, 3, testing::SceneColours::Photographic);
    AnaglyphPlacement truth;
    truth.scale = 2;
    // 300 by 200 anaglyph pixels at scale 2 cover left columns -40 to 560 and rows 20 to 420, so
    // only the left side lies outside.
    truth.shiftX = -40;
    truth.shiftY = 20;
    const OwnedRaster anaglyph = testing::PlacedPicture(pair.anaglyph, truth, 300, 200);
    // The made-up anaglyph repeats the edge there; what lies outside is not the left picture's.
    const RunOutcome run = RunOn(ToBitmap(pair.left), ToBitmap(anaglyph));
    ASSERT_EQ(run.lines.size(), 2u);
    // The minus sign is U+2212, not the ASCII hyphen; the comparison is exact.
    EXPECT_EQ(run.lines[0], "anaglyph found in the left picture at 50.0 %, shifted \u221240.0, 20.0 px, turned 0.0\u00b0");
    // 40 left pixels are 20 of the 300 anaglyph columns, or 6.7 %. The loop below checks those
    // same 20 columns over the full height.
    EXPECT_EQ(run.lines[1], "6.7 % of the anaglyph lies outside the left picture: the right picture is white there");
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(run.result.ScanLine(y)[x], Bitmap::kNewAreaColour) << x << ", " << y;
    }
    // Inside, away from the margins, the right picture is computed.
    EXPECT_NE(run.result.ScanLine(100)[150], Bitmap::kNewAreaColour);
}

// Read as "automatic": found as if colour, the kind detected on the aligned
// pictures, and found again as that kind.
TEST(AnaglyphAlignmentRun, AKindToDetectIsDetectedOnThePicturesAligned) {
    const testing::SyntheticStereoPair pair = MakeSyntheticStereoPair(640, 480, 8, testing::SceneColours::Photographic);
    AnaglyphPlacement truth;
    truth.scale = 2;
    // The anaglyph covers left columns 20 to 620 and rows 10 to 450, all inside 640 by 480, so no
    // line about parts outside is expected.
    truth.shiftX = 20;
    truth.shiftY = 10;
    const OwnedRaster dubois = testing::MakeAnaglyph(pair.left, pair.right, MatricesOfKind(AnaglyphKind::Dubois));
    Bitmap left = ToBitmap(pair.left);
    Bitmap anaglyph = ToBitmap(testing::PlacedPicture(dubois, truth, 300, 220));
    Bitmap upsampled, result;
    std::vector<std::string> lines;
    AnaglyphChoice choice;
    // Without matrices the kind is left for the run to detect.
    choice.matrices.reset();
    // Both hooks write to one list, so the comparison below also checks their order and that the
    // placement is said just once.
    choice.detected = [&](const std::string& line) { lines.push_back(line); };
    choice.aligned = [&](const std::string& line) { lines.push_back(line); };
    RunReconstruction({left, anaglyph, upsampled, result}, SearchKind::Standard, nullptr, nullptr,
                      [](int) { return false; }, nullptr, choice);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "anaglyph found in the left picture at 50.0 %, shifted 20.0, 10.0 px, turned 0.0\u00b0",
                         "Dubois anaglyph (detected)"}));
    EXPECT_EQ(result.Width(), 300);
}

struct OutsideCase {
    const char* name;
    double outsideShare;  // of the anaglyph's width, past the left picture's right side
    AnaglyphKind kind;
};

void PrintTo(const OutsideCase& c, std::ostream* out) { *out << c.name; }

class MostlyInsideAnaglyphTest : public ::testing::TestWithParam<OutsideCase> {};

// What lies outside the left picture cannot match it: neither the kind
// detected nor the check that the pictures belong together may be led
// astray by it.
TEST_P(MostlyInsideAnaglyphTest, TheKindAndThePairAreJudgedOnWhatLiesInside) {
    const OutsideCase& c = GetParam();
    // The scene goes on past the left picture, which shows its first 640 columns.
    const testing::SyntheticStereoPair pair =
        MakeSyntheticStereoPair(1000, 480, 5, testing::SceneColours::Photographic);
    const OwnedRaster made = testing::MakeAnaglyph(pair.left, pair.right, MatricesOfKind(c.kind));
    AnaglyphPlacement truth;
    truth.scale = 2;  // 300 anaglyph pixels span 600 left ones
    // Puts the left picture's right side at the wanted share. For 0.3 the shift is 220: the
    // anaglyph spans 220 to 820, and 90 of its 300 columns lie past 640. For 0.45 it ends at 910,
    // still within the 1000 columns of the scene, so real scene content lies outside, not a
    // repeated edge.
    truth.shiftX = 640 - 600 * (1 - c.outsideShare);
    truth.shiftY = 20;
    Bitmap left = ToBitmap(testing::PlacedPicture(pair.left, AnaglyphPlacement{}, 640, 480));
    Bitmap anaglyph = ToBitmap(testing::PlacedPicture(made, truth, 300, 200));
    Bitmap upsampled, result;
    std::vector<std::string> detected, warnings;
    AnaglyphChoice choice;
    choice.matrices.reset();
    choice.detected = [&](const std::string& line) { detected.push_back(line); };
    const PairWarningHook warned = [&](const PairWarningDetails& warning) {
        warnings.push_back(warning.text);
        // Going on lets a warned run finish, so the kind is still checked and the warning's text
        // can be shown.
        return PairAnswer::GoOn;
    };
    RunReconstruction({left, anaglyph, upsampled, result}, SearchKind::Standard, warned, nullptr,
                      [](int) { return false; }, nullptr, choice);
    EXPECT_EQ(detected, std::vector<std::string>{FilledText(kAnaglyphDetected, DisplayNameOfKind(c.kind))});
    // The message is evaluated only when the expectation fails, and then the list has a front
    // element.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

INSTANTIATE_TEST_SUITE_P(Cases, MostlyInsideAnaglyphTest,
                         ::testing::Values(OutsideCase{"ColourAThirdOutside", 0.3, AnaglyphKind::Colour},
                                           OutsideCase{"ColourNearlyHalfOutside", 0.45, AnaglyphKind::Colour},
                                           OutsideCase{"DuboisAThirdOutside", 0.3, AnaglyphKind::Dubois}),
                         [](const ::testing::TestParamInfo<OutsideCase>& info) { return info.param.name; });

TEST(AnaglyphAlignmentRun, EqualSizesAreAlignedOnlyWhenAsked) {
    const testing::SyntheticStereoPair pair = MakeSyntheticStereoPair(200, 150, 4, testing::SceneColours::Photographic);
    const RunOutcome plain = RunOn(ToBitmap(pair.left), ToBitmap(pair.anaglyph));
    const RunOutcome never = RunOn(ToBitmap(pair.left), ToBitmap(pair.anaglyph), Alignment::Never);
    EXPECT_TRUE(plain.lines.empty());
    EXPECT_TRUE(ToRaster(plain.result) == ToRaster(never.result));
    // Forcing the search on an unmoved pair must give the identity placement.
    const RunOutcome forced = RunOn(ToBitmap(pair.left), ToBitmap(pair.anaglyph), Alignment::Always);
    EXPECT_EQ(forced.lines,
              std::vector<std::string>{
                  "anaglyph found in the left picture at 100.0 %, shifted 0.0, 0.0 px, turned 0.0\u00b0"});
}

struct RefusalCase {
    const char* name;
    int leftWidth, leftHeight;
    int anaglyphWidth, anaglyphHeight;
    // Takes the anaglyph from a scene with another seed, unplaced, so that no placement can fit
    // it.
    bool otherScene;
    Alignment alignment;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class AlignmentRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AlignmentRefusalTest, RefusesBeforeAnythingChanges) {
    const RefusalCase& c = GetParam();
    const testing::SyntheticStereoPair pair =
        MakeSyntheticStereoPair(c.leftWidth, c.leftHeight, 11, testing::SceneColours::Photographic);
    const testing::SyntheticStereoPair other = MakeSyntheticStereoPair(
        c.anaglyphWidth, c.anaglyphHeight, c.otherScene ? 12 : 11, testing::SceneColours::Photographic);
    AnaglyphPlacement placement;
    // Taken from the widths alone; the cast keeps the division from being an integer one.
    placement.scale = double(c.leftWidth) / c.anaglyphWidth;
    Bitmap left = ToBitmap(pair.left);
    Bitmap anaglyph = ToBitmap(c.otherScene ? other.anaglyph
                                            : testing::PlacedPicture(pair.anaglyph, placement, c.anaglyphWidth,
                                                                     c.anaglyphHeight));
    Bitmap upsampled;
    // A size that no case uses, so a result written before the refusal would show.
    Bitmap result(5, 5);
    AnaglyphChoice choice;
    choice.alignment = c.alignment;
    try {
        RunReconstruction({left, anaglyph, upsampled, result}, SearchKind::Standard, nullptr, nullptr,
                          [](int) { return false; }, nullptr, choice);
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below does not see it.
        FAIL() << "not refused";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(failure.what(), c.message);
    }
    EXPECT_EQ(left.Width(), c.leftWidth);
    EXPECT_EQ(result.Width(), 5);
    EXPECT_TRUE(upsampled.IsEmpty());
}

// The size cases lie just past their limits: 660 / 60 is 11 and 400 / 34 about 11.8, against a
// limit of 10, and a height of 32 is one short of 33. The texts differ in order: the ratio message
// names the left picture's size first, the mismatch message the anaglyph's.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlignmentRefusalTest,
    ::testing::Values(
        RefusalCase{"AnotherScene", 400, 300, 200, 150, true, Alignment::WhenSizesDiffer, kAnaglyphNotFound},
        RefusalCase{"AnotherSceneForcedAtEqualSize", 200, 150, 200, 150, true, Alignment::Always,
                    kAnaglyphNotFound},
        RefusalCase{"LeftElevenTimesWider", 660, 400, 60, 40, false, Alignment::WhenSizesDiffer,
                    FilledText(kAlignSizesTooFarApart, 660, 400, 60, 40, 10)},
        RefusalCase{"LeftElevenTimesLower", 40, 34, 40, 400, false, Alignment::WhenSizesDiffer,
                    FilledText(kAlignSizesTooFarApart, 40, 34, 40, 400, 10)},
        RefusalCase{"AnaglyphUnder33Pixels", 128, 128, 64, 32, false, Alignment::WhenSizesDiffer,
                    FilledText(kAnaglyphTooSmallToAlign, 64, 32, 33, 33)},
        RefusalCase{"TwoSizesWithoutAligning", 400, 300, 200, 150, false, Alignment::Never,
                    FilledText(kRunSizeMismatch, 200, 150, 400, 300)}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace stereomend
