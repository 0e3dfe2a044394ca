// Anaglyphs scaled and cropped from the left picture's pair, found again:
// on made-up scenes whose true placement and right picture are known, the
// anaglyph is the pair's own, cropped by 5 % on the left and the top and
// scaled by 0.5, 0.33 and 0.8 (each pixel the mean over its square), and the
// left picture is given at full size. For each, the table gives the
// transform's error against the known one, the red PSNR of the right picture
// recovered at the anaglyph's size beside the same pair given at equal sizes
// (the left picture cropped and scaled alike), and the time of the alignment
// step beside the search's. A second table times the step for a 12-megapixel
// left picture and a 1-megapixel anaglyph.
//
//   stereomend-align-measure            both tables
//   stereomend-align-measure --large    the second table only
//   stereomend-align-measure --smoke    tiny scenes (for CI)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numbers>
#include <vector>

#include "AnaglyphAlignment.h"
#include "Bitmap.h"
#include "BitmapRasters.h"
#include "JpegRoundTrip.h"
#include "KindAnaglyphs.h"
#include "MatchWindow.h"
#include "PlacedPicture.h"
#include "ReconstructionRun.h"
#include "SyntheticScene.h"
#include "TextureMixScene.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;
using Clock = std::chrono::steady_clock;

using testing::ToBitmap;
using testing::ToRaster;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The processor time of all the process's threads: on a machine shared with
// other work, a step's and a search's share of it compare better than their
// wall times, which depend on what else runs.
double ProcessorSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

struct Timed {
    Bitmap result;
    double seconds = 0;
    double processorSeconds = 0;
};

// Wall and processor time of the alignment step.
struct StepTimes {
    double seconds = 0;
    double processorSeconds = 0;
};

// The whole run (alignment included when the sizes differ) on all processors.
Timed RunOn(const Bitmap& left, const Bitmap& anaglyph) {
    Bitmap leftCopy = left, anaglyphCopy = anaglyph, upsampled;
    Timed timed;
    const Clock::time_point start = Clock::now();
    const double processorStart = ProcessorSeconds();
    RunReconstruction({leftCopy, anaglyphCopy, upsampled, timed.result}, SearchKind::Standard, nullptr, nullptr,
                      [](int) { return false; });
    timed.seconds = Seconds(Clock::now() - start);
    timed.processorSeconds = ProcessorSeconds() - processorStart;
    return timed;
}

// The alignment step alone, the median of three of each time.
StepTimes StepSeconds(const Bitmap& left, const Bitmap& anaglyph, LeftAligned& aligned) {
    std::vector<double> times, processorTimes;
    for (int i = 0; i < 3; ++i) {
        const Clock::time_point start = Clock::now();
        const double processorStart = ProcessorSeconds();
        aligned = AlignLeftToAnaglyph(left, anaglyph, MatricesOfKind(AnaglyphKind::Colour));
        times.push_back(Seconds(Clock::now() - start));
        processorTimes.push_back(ProcessorSeconds() - processorStart);
    }
    std::sort(times.begin(), times.end());
    std::sort(processorTimes.begin(), processorTimes.end());
    return {times[1], processorTimes[1]};
}

struct Scene {
    const char* name;
    testing::SyntheticStereoPair pair;
    int jpegQuality;  // of the anaglyph; 0: none
};

void QualityTable(const std::vector<Scene>& scenes) {
    std::printf("| scene | share | anaglyph | corner error (left px) | scale error | turn error | red PSNR aligned | "
                "red PSNR equal sizes | step | search | step / search | processor time: step / search |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Scene& scene : scenes) {
        const int width = scene.pair.left.Width(), height = scene.pair.left.Height();
        for (const double share : {0.5, 0.33, 0.8}) {
            AnaglyphPlacement truth;
            truth.scale = 1 / share;
            truth.shiftX = 0.05 * width;
            truth.shiftY = 0.05 * height;
            const int anaglyphWidth = static_cast<int>(0.95 * width * share);
            const int anaglyphHeight = static_cast<int>(0.95 * height * share);
            OwnedRaster anaglyph = testing::PlacedPicture(scene.pair.anaglyph, truth, anaglyphWidth, anaglyphHeight);
            if (scene.jpegQuality > 0)
                anaglyph = testing::ThroughJpeg(anaglyph, scene.jpegQuality);
            const OwnedRaster right = testing::PlacedPicture(scene.pair.right, truth, anaglyphWidth, anaglyphHeight);
            const Bitmap left = ToBitmap(scene.pair.left);
            const Bitmap anaglyphBitmap = ToBitmap(anaglyph);
            const Bitmap smallLeft =
                ToBitmap(testing::PlacedPicture(scene.pair.left, truth, anaglyphWidth, anaglyphHeight));

            LeftAligned aligned;
            const StepTimes step = StepSeconds(left, anaglyphBitmap, aligned);
            const Timed alignedRun = RunOn(left, anaglyphBitmap);
            const Timed equalRun = RunOn(smallLeft, anaglyphBitmap);
            const AnaglyphPlacement& found = aligned.found.placement;
            std::printf("| %s | %.2f | %d x %d | %.3f | %.4f %% | %.4f\u00b0 | %.2f dB | %.2f dB | %.3f s | %.3f s | %.1f %% | %.1f %% |\n",
                        scene.name, share, anaglyphWidth, anaglyphHeight,
                        CornersApart(found, truth, anaglyphWidth, anaglyphHeight),
                        100 * std::abs(found.scale / truth.scale - 1),
                        std::abs(found.angle - truth.angle) * 180 / std::numbers::pi,
                        testing::ChannelPsnr(ToRaster(alignedRun.result), right, kSearchMargin,
                                             testing::PsnrChannels::Red),
                        testing::ChannelPsnr(ToRaster(equalRun.result), right, kSearchMargin,
                                             testing::PsnrChannels::Red),
                        step.seconds, equalRun.seconds, 100 * step.seconds / equalRun.seconds,
                        100 * step.processorSeconds / equalRun.processorSeconds);
            std::fflush(stdout);
        }
    }
}

// A left picture of about 12 megapixels and its anaglyph at 0.3 of its size
// (about 1 megapixel), cropped like the others.
void LargeTimeTable(int width, int height) {
    const testing::SyntheticStereoPair pair =
        testing::MakeSyntheticStereoPair(width, height, 12, testing::SceneColours::Photographic);
    AnaglyphPlacement truth;
    truth.scale = 1 / 0.3;
    truth.shiftX = 0.05 * width;
    truth.shiftY = 0.05 * height;
    const int anaglyphWidth = static_cast<int>(0.95 * width * 0.3), anaglyphHeight = static_cast<int>(0.95 * height * 0.3);
    const Bitmap left = ToBitmap(pair.left);
    const Bitmap anaglyph = ToBitmap(testing::PlacedPicture(pair.anaglyph, truth, anaglyphWidth, anaglyphHeight));
    const Bitmap smallLeft = ToBitmap(testing::PlacedPicture(pair.left, truth, anaglyphWidth, anaglyphHeight));
    LeftAligned aligned;
    const StepTimes step = StepSeconds(left, anaglyph, aligned);
    const Timed equalRun = RunOn(smallLeft, anaglyph);
    std::printf("\n| left | anaglyph | corner error (left px) | step (find and resample) | search at the anaglyph's size "
                "| step / search | processor time: step / search |\n|---|---|---|---|---|---|---|\n");
    std::printf("| %d x %d | %d x %d | %.3f | %.3f s | %.3f s | %.1f %% | %.1f %% |\n", width, height, anaglyphWidth,
                anaglyphHeight, CornersApart(aligned.found.placement, truth, anaglyphWidth, anaglyphHeight), step.seconds,
                equalRun.seconds, 100 * step.seconds / equalRun.seconds,
                100 * step.processorSeconds / equalRun.processorSeconds);
}

}  // namespace
}  // namespace stereomend

int main(int argc, char** argv) {
    using namespace stereomend;
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (argc > 1 && std::strcmp(argv[1], "--large") == 0) {
        LargeTimeTable(4000, 3000);
        return 0;
    }
    const int width = smoke ? 320 : 1600, height = smoke ? 240 : 1200;
    std::vector<Scene> scenes;
    scenes.push_back({"photographic", testing::MakeSyntheticStereoPair(width, height, 21, testing::SceneColours::Photographic), 0});
    if (!smoke) {
        scenes.push_back({"texture mix", testing::MakeTextureMixPair(width, height, 22), 0});
        scenes.push_back({"photographic, JPEG 85", testing::MakeSyntheticStereoPair(width, height, 23, testing::SceneColours::Photographic), 85});
    }
    QualityTable(scenes);
    if (!smoke)
        LargeTimeTable(4000, 3000);
    return 0;
}
