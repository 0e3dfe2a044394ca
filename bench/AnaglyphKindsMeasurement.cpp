// How well each kind of anaglyph is read, on made-up scenes whose true right
// picture is known: each kind's anaglyph is made from the scene's two
// pictures (tests/support/KindAnaglyphs.h), read with the standard and the
// wide search, and the result's red and green/blue compared with the truth;
// detection is tried on each anaglyph as made and after a JPEG file of
// quality 90 (Qt's writer, 4:2:0 colours); and the search's 8-bit views are
// compared with the same search in full precision.
//
//   stereomend-kinds-measure            all tables
//   stereomend-kinds-measure --quality, --detection or --precision
//                                       one of them
//   stereomend-kinds-measure --smoke    tiny scenes (for CI)

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "AnaglyphKind.h"
#include "JpegRoundTrip.h"
#include "KindAnaglyphs.h"
#include "KindReconstruction.h"
#include "MatchWindow.h"
#include "OffsetSearch.h"
#include "OwnedRaster.h"
#include "ReconstructRightImage.h"
#include "SyntheticScene.h"
#include "TextureMap.h"
#include "UpsampleLeftImage.h"
#include "WideScene.h"
#include "WideSearch.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;
using testing::PsnrChannels;
using testing::SyntheticStereoPair;

// The name goes into the table headings; the pair supplies the left picture, the true right
// picture and, for one row of the detection table, the scene's own anaglyph.
struct Scene {
    const char* name;
    SyntheticStereoPair pair;
};

// The two sets of matrices are separate so that an anaglyph can be made as one kind and read as
// another. They are equal in the plain rows and differ in the "read as colour" rows.
struct Reading {
    std::string name;
    AnaglyphMatrices madeWith;
    AnaglyphMatrices readAs;
};

// Runs the whole path from the two pictures to the finished right picture: half-pixel picture
// first, then the search, which reads its candidates from it. The result has the left picture's
// size, so the anaglyph must have that size too.
OwnedRaster Reconstruct(const OwnedRaster& left, const OwnedRaster& anaglyph, const AnaglyphMatrices& readAs,
                        bool wide) {
    OwnedRaster leftCopy = left;
    OwnedRaster anaglyphCopy = anaglyph;
    // Pixel x of the left picture sits at column 2x of the half-pixel picture, with one column
    // between neighbours and none after the last, hence 2 * width - 1: 640 x 480 becomes 1279 x
    // 959.
    OwnedRaster upsampled(2 * left.Width() - 1, 2 * left.Height() - 1);
    UpsampleLeftImage(leftCopy.View(), upsampled.View());
    OwnedRaster result(left.Width(), left.Height());
    // The hook can stop a run; answering false for each row lets it go on to the end.
    const RowHook keepGoing = [](int) { return false; };
    const AnaglyphReading reading(readAs);
    // A colour anaglyph goes through the searches that take no matrices. The other kinds need the
    // reading and the left picture as well, because their channels have to be prepared before the
    // search and composed after it.
    if (reading.IsColour()) {
        if (wide)
            ReconstructRightImageWide(anaglyphCopy.View(), upsampled.View(), result.View(), keepGoing);
        else
            ReconstructRightImage(anaglyphCopy.View(), upsampled.View(), result.View(), keepGoing);
    } else {
        ReconstructRightImageOfKind(reading, anaglyphCopy.View(), leftCopy.View(), upsampled.View(), result.View(),
                                    wide, keepGoing);
    }
    return result;
}

// Makes one anaglyph per scene and reading, and reconstructs it twice, with the standard and then
// the wide search. Since the scene's true right picture is known, the figures measure the reading
// itself.
void QualityTable(const std::vector<Scene>& scenes) {
    std::vector<Reading> readings;
    for (const AnaglyphKind kind : kAnaglyphKinds)
        readings.push_back({DisplayNameOfKind(kind), MatricesOfKind(kind), MatricesOfKind(kind)});
    // These two rows show what is lost when an anaglyph of another kind is treated as a colour
    // one; compare them with the rows where the same kinds are read with their own matrices.
    for (const AnaglyphKind kind : {AnaglyphKind::HalfColour, AnaglyphKind::Dubois})
        readings.push_back({std::string(DisplayNameOfKind(kind)) + " read as colour", MatricesOfKind(kind),
                            MatricesOfKind(AnaglyphKind::Colour)});
    for (const Scene& scene : scenes) {
        std::printf("\n%s, %d x %d: PSNR against the true right picture, dB\n", scene.name,
                    scene.pair.left.Width(), scene.pair.left.Height());
        std::printf("| %-26s | %12s | %12s | %12s | %12s |\n", "anaglyph", "red std", "green/blue std", "red wide",
                    "green/blue wide");
        std::printf("|---|---:|---:|---:|---:|\n");
        for (const Reading& reading : readings) {
            const OwnedRaster anaglyph = testing::MakeAnaglyph(scene.pair.left, scene.pair.right, reading.madeWith);
            // Ordered as the columns are printed: the standard search's red and green/blue at 0
            // and 1, the wide search's at 2 and 3. With wide = 1, red goes to 2 * 1 = 2 and
            // green/blue to 3.
            double figures[4];
            for (int wide = 0; wide < 2; ++wide) {
                const OwnedRaster result = Reconstruct(scene.pair.left, anaglyph, reading.readAs, wide == 1);
                figures[2 * wide] = testing::ChannelPsnr(result, scene.pair.right, kSearchMargin, PsnrChannels::Red);
                figures[2 * wide + 1] =
                    testing::ChannelPsnr(result, scene.pair.right, kSearchMargin, PsnrChannels::GreenBlue);
            }
            std::printf("| %-26s | %12.2f | %12.2f | %12.2f | %12.2f |\n", reading.name.c_str(), figures[0],
                        figures[1], figures[2], figures[3]);
            // Each row costs two full searches, so it is pushed out at once; otherwise redirected
            // output would stay empty for a long time.
            std::fflush(stdout);
        }
    }
}

// Turns a failed detection into the word "none", so that callers can print the answer and compare
// it as text without a separate case.
const char* DetectedName(const OwnedRaster& left, const OwnedRaster& anaglyph) {
    OwnedRaster leftCopy = left;
    OwnedRaster anaglyphCopy = anaglyph;
    const std::optional<AnaglyphKind> kind = DetectAnaglyphKind(leftCopy.View(), anaglyphCopy.View());
    return kind ? DisplayNameOfKind(*kind) : "none";
}

// Each row tries one way of making an anaglyph on all the scenes, once directly and once through
// JPEG, and adds to a common score. The last row, with mismatched pictures, is printed after the
// score and stays out of it.
void DetectionTable(const std::vector<Scene>& scenes) {
    std::printf("\nDetection: the kind found, as made / after JPEG quality 90 (4:2:0)\n");
    std::printf("| %-26s |", "anaglyph");
    for (const Scene& scene : scenes)
        std::printf(" %s |", scene.name);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < scenes.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    int right = 0, all = 0;
    // The maker is a plain function pointer, so the lambdas passed in cannot capture anything;
    // that is why the kind is handed to them as an argument.
    const auto row = [&](const std::string& name, AnaglyphKind expected,
                         OwnedRaster (*make)(const SyntheticStereoPair&, AnaglyphKind)) {
        std::printf("| %-26s |", name.c_str());
        for (const Scene& scene : scenes) {
            const OwnedRaster anaglyph = make(scene.pair, expected);
            const char* clean = DetectedName(scene.pair.left, anaglyph);
            const char* jpeg = DetectedName(scene.pair.left, testing::ThroughJpeg(anaglyph, 90));
            // Each comparison counts as 0 or 1, so a scene adds up to 2 to the score while the
            // total grows by 2. With three scenes a row is worth 6.
            right += (std::strcmp(clean, DisplayNameOfKind(expected)) == 0) +
                     (std::strcmp(jpeg, DisplayNameOfKind(expected)) == 0);
            all += 2;
            std::printf(" %s / %s |", clean, jpeg);
        }
        std::printf("\n");
        std::fflush(stdout);
    };
    for (const AnaglyphKind kind : kAnaglyphKinds)
        row(DisplayNameOfKind(kind), kind, [](const SyntheticStereoPair& pair, AnaglyphKind made) {
            return testing::MakeAnaglyph(pair.left, pair.right, MatricesOfKind(made));
        });
    // The maker ignores the kind it is given, but the row still expects Optimized: a changed red
    // brightness should not alter the kind found.
    row("Optimized, red gamma 1.5", AnaglyphKind::Optimized, [](const SyntheticStereoPair& pair, AnaglyphKind) {
        return testing::MakeBrightenedOptimizedAnaglyph(pair.left, pair.right);
    });
    std::printf("right: %d of %d\n", right, all);
    // A left picture of another scene fits no kind.
    std::printf("| %-26s |", "left of another scene");
    // Scene i's anaglyph is tried with the left picture of the next scene, wrapping round at the
    // end: of three scenes, the last is paired with the first. This needs at least two scenes,
    // since a single one would be paired with itself.
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const Scene& other = scenes[(i + 1) % scenes.size()];
        // Detection compares the two pictures place by place, so a pair of different sizes gets a
        // dash and no attempt.
        if (other.pair.left.Width() != scenes[i].pair.left.Width() ||
            other.pair.left.Height() != scenes[i].pair.left.Height()) {
            std::printf(" - |");
            continue;
        }
        std::printf(" %s |", DetectedName(other.pair.left, scenes[i].pair.anaglyph));
    }
    std::printf("\n");
}

// The offsets of the standard search over views in full precision, by trying
// every candidate: the same windows (chosen from the 8-bit target, as the
// search does), the same tie rule.
OffsetMap FullPrecisionOffsets(const AnaglyphMatrices& matrices, const OwnedRaster& left,
                               const OwnedRaster& anaglyph, const OwnedRaster& upsampled,
                               const RasterView& target8) {
    const int width = left.Width();
    const int height = left.Height();
    // What one output channel receives from a pixel: the row's three weights applied to its red,
    // green and blue. The sum stays a double, with no rounding to 8 bits, which is the whole
    // difference this search is meant to show.
    const auto view = [](const std::array<double, 3>& row, PixelWord p) {
        return row[0] * Red(p) + row[1] * Green(p) + row[2] * Blue(p);
    };
    std::vector<double> targetG(width * height), targetB(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const PixelWord a = anaglyph.At(x, y);
            const PixelWord l = left.At(x, y);
            // A row of zeros means that the right eye gives nothing to this channel. The target is
            // then set to 0, and the candidates come out as 0 through the same weights, so the
            // channel adds nothing to any cost.
            const bool greenSeen = matrices.right[1] != std::array<double, 3>{0, 0, 0};
            const bool blueSeen = matrices.right[2] != std::array<double, 3>{0, 0, 0};
            // Taking away the left eye's share leaves the part that came from the right eye. If
            // green is 120 and the left picture accounts for 30.5 of it, the target is 89.5;
            // fractions and negative values are kept.
            targetG[y * width + x] = greenSeen ? Green(a) - view(matrices.left[1], l) : 0;
            targetB[y * width + x] = blueSeen ? Blue(a) - view(matrices.left[2], l) : 0;
        }
    const int upWidth = upsampled.Width();
    std::vector<double> candidateG(upWidth * upsampled.Height()), candidateB(candidateG.size());
    for (int v = 0; v < upsampled.Height(); ++v)
        for (int u = 0; u < upWidth; ++u) {
            // The candidates get the right eye's weights, so that they are comparable with the
            // targets, from which the left eye's share is already gone. The half-pixel picture
            // passed in must therefore be the unprepared one, or the weights would be applied
            // twice.
            candidateG[v * upWidth + u] = view(matrices.right[1], upsampled.At(u, v));
            candidateB[v * upWidth + u] = view(matrices.right[2], upsampled.At(u, v));
        }
    const TextureMap texture(target8);
    OffsetMap offsets(width, height);
    // Pixels nearer the edge than kSearchMargin get no offset and are not marked as computed. The
    // margin also has to keep the windows inside the picture, because the loops below do not check
    // rows or window columns.
    for (int y = kSearchMargin; y <= height - 1 - kSearchMargin; ++y)
        for (int x = kSearchMargin; x <= width - 1 - kSearchMargin; ++x) {
            const MatchWindow& window = WindowForTexture(texture.TextureAt(x, y));
            double bestCost = std::numeric_limits<double>::infinity();
            int bestK = 0, bestL = 0;
            for (int k = -kMaxVerticalOffset; k <= kMaxVerticalOffset; ++k)
                for (int l = -std::min(kMaxLeftOffset, x); l <= std::min(kMaxRightOffset, width - x); ++l) {
                    double cost = 0;
                    for (int dy = -window.radius; dy <= window.radius; ++dy)
                        for (int dx = -window.radius; dx <= window.radius; ++dx) {
                            const int t = (y + dy) * width + x + dx;
                            // One step inside the window is one pixel in the target but two
                            // columns or rows in the half-pixel picture. For x + dx = 10 and l =
                            // -3 the column is 17, halfway between pixels 8 and 9.
                            const int c = (2 * (y + dy) + k) * upWidth + 2 * (x + dx) + l;
                            const double g = targetG[t] - candidateG[c];
                            const double b = targetB[t] - candidateB[c];
                            // Only green and blue are compared; red takes no part in finding the
                            // match.
                            cost += window.Weight(dx, dy) * (g * g + b * b);
                        }
                    // The strict comparison keeps the first of equal costs, that is the smallest k
                    // and then the smallest l. Using <= would move the offsets in flat areas and
                    // count them as differences from the 8-bit search.
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestK = k;
                        bestL = l;
                    }
                }
            const std::size_t at = offsets.Index(x, y);
            offsets.vertical[at] = bestK;
            offsets.horizontal[at] = bestL;
            offsets.computed[at] = 1;
        }
    return offsets;
}

// Builds a right picture from a given offset map without searching. Both maps of the precision
// table pass through it, so any difference between their pictures comes from the offsets alone.
// The border outside the search margin stays white.
OwnedRaster ComposedFromOffsets(const AnaglyphReading& reading, const OwnedRaster& left, const OwnedRaster& anaglyph,
                                const OwnedRaster& upsampled, const OffsetMap& offsets) {
    OwnedRaster leftCopy = left;
    OwnedRaster result(left.Width(), left.Height(), 0xFFFFFF);
    for (int y = kSearchMargin; y <= left.Height() - 1 - kSearchMargin; ++y)
        for (int x = kSearchMargin; x <= left.Width() - 1 - kSearchMargin; ++x) {
            const std::size_t at = offsets.Index(x, y);
            const int u = 2 * x + offsets.horizontal[at];
            const int v = 2 * y + offsets.vertical[at];
            // The matched place is taken in the left picture's own colours, not in the weighted
            // view used for the search, because the composition starts from real colours.
            const PixelWord matched = HalfPixelWord(leftCopy.View(), u, v);
            const PixelWord anaglyphPixel = anaglyph.At(x, y);
            const PixelWord leftPixel = left.At(x, y);
            // Red comes straight from the matched place in the half-pixel picture. RightRow is
            // then given rows of length 1 to complete this pixel, since each pixel has its own
            // matched place.
            PixelWord right = upsampled.At(u, v) & kRedMask;
            reading.RightRow(&anaglyphPixel, &leftPixel, &matched, &right, 1);
            result.At(x, y) = right;
        }
    return result;
}

// Runs both searches on the same anaglyph, counts the pixels where their offsets disagree, and
// then composes both results to show whether the disagreement matters for the picture.
void PrecisionTable(const Scene& scene) {
    std::printf("\n8-bit views against full precision, standard search, %s %d x %d\n", scene.name,
                scene.pair.left.Width(), scene.pair.left.Height());
    std::printf("| %-12s | %6s | %16s | %9s | %9s | %9s | %9s |\n", "anaglyph", "scale", "offsets differ", "red 8-bit",
                "red full", "g/b 8-bit", "g/b full");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    const SyntheticStereoPair& pair = scene.pair;
    for (const AnaglyphKind kind : kAnaglyphKinds) {
        const AnaglyphReading reading(MatricesOfKind(kind));
        OwnedRaster left = pair.left;
        const OwnedRaster anaglyph = testing::MakeAnaglyph(pair.left, pair.right, MatricesOfKind(kind));
        OwnedRaster anaglyphCopy = anaglyph;
        OwnedRaster upsampled(2 * left.Width() - 1, 2 * left.Height() - 1);
        UpsampleLeftImage(left.View(), upsampled.View());
        OwnedRaster target(left.Width(), left.Height());
        reading.PrepareTarget(anaglyphCopy.View(), left.View(), target.View());
        // Preparing overwrites the picture, so it is done on a copy. The untouched one is still
        // needed by the full-precision search, which applies the weights itself, and for the red
        // of the composed pictures.
        OwnedRaster prepared = upsampled;
        reading.PrepareCandidates(prepared.View());
        const OffsetMap eightBit = StandardSearchOffsets(target.View(), prepared.View());
        // The 8-bit target goes in only to choose the windows; the costs are worked out from the
        // anaglyph and the left picture.
        const OffsetMap full = FullPrecisionOffsets(MatricesOfKind(kind), left, anaglyph, upsampled, target.View());
        long long differ = 0, counted = 0;
        for (std::size_t i = 0; i < full.computed.size(); ++i)
            if (full.computed[i]) {
                ++counted;
                // A pixel counts once whether one or both of its offsets differ. Pixels in the
                // border are left out of both numbers, so 50 differing among 2000 computed gives
                // 2.5 %.
                differ += eightBit.vertical[i] != full.vertical[i] || eightBit.horizontal[i] != full.horizontal[i];
            }
        const OwnedRaster fromEightBit = ComposedFromOffsets(reading, left, anaglyph, upsampled, eightBit);
        const OwnedRaster fromFull = ComposedFromOffsets(reading, left, anaglyph, upsampled, full);
        std::printf("| %-12s | %6.3f | %8lld (%4.1f %%) | %9.2f | %9.2f | %9.2f | %9.2f |\n", DisplayNameOfKind(kind),
                    reading.ViewScale(), differ, 100.0 * differ / counted,
                    testing::ChannelPsnr(fromEightBit, pair.right, kSearchMargin, PsnrChannels::Red),
                    testing::ChannelPsnr(fromFull, pair.right, kSearchMargin, PsnrChannels::Red),
                    testing::ChannelPsnr(fromEightBit, pair.right, kSearchMargin, PsnrChannels::GreenBlue),
                    testing::ChannelPsnr(fromFull, pair.right, kSearchMargin, PsnrChannels::GreenBlue));
        std::fflush(stdout);
    }
}

}  // namespace
}  // namespace stereomend

int main(int argc, char** argv) {
    using namespace stereomend;
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    // Stays empty for --smoke as well as for no argument, so a smoke run goes through all the
    // tables, only with smaller pictures.
    const std::string only = argc > 1 && !smoke ? argv[1] : "";
    const int width = smoke ? 96 : 640;
    std::vector<Scene> scenes;
    scenes.push_back({"made-up photograph", testing::MakeSyntheticStereoPair(width, width * 3 / 4, 3,
                                                                             testing::SceneColours::Photographic)});
    scenes.push_back({"unrelated channels", testing::MakeSyntheticStereoPair(width, width * 3 / 4, 5,
                                                                             testing::SceneColours::Independent)});
    scenes.push_back({"wide scene", testing::MakeWideStereoPair(width)});
    if (only.empty() || only == "--quality")
        QualityTable(scenes);
    if (only.empty() || only == "--detection")
        DetectionTable(scenes);
    // A run limited to another table ends here, before the slow precision scenes are made.
    if (!only.empty() && only != "--precision")
        return 0;
    // The full-precision search sums a whole window for each candidate at each pixel, with no
    // shortcuts, so its pictures are much smaller than those of the other tables: 192 x 144, or 48
    // x 36 for a smoke run.
    const int precisionWidth = smoke ? 48 : 192;
    PrecisionTable({"made-up photograph", testing::MakeSyntheticStereoPair(precisionWidth, precisionWidth * 3 / 4, 3,
                                                                           testing::SceneColours::Photographic)});
    if (!smoke)
        PrecisionTable({"unrelated channels", testing::MakeSyntheticStereoPair(precisionWidth, precisionWidth * 3 / 4,
                                                                               5, testing::SceneColours::Independent)});
    return 0;
}
