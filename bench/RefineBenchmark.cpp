// The refine step on the red beside the wide search it follows, on made-up
// photographs 640, 1280 and 2560 pixels wide: the wide scene (surfaces that
// hide parts of each other from each eye) and the motif scene (a wall of one
// motif whose red differs from tile to tile), each also from a loose rig
// (the right camera a little shifted, turned and enlarged, so that the
// vertical offsets change over the picture), each as made and with the
// anaglyph through a JPEG file of quality 75. For each: red PSNR and SSIM
// with and without the refine step (16-pixel margin left out); the time of
// the wide search and of the refine step, side by side on one thread, the
// refine step also on the wide scene through JPEG, where it does more; and
// the heap the refine step holds at most, per pixel, with the cost map the
// search hands it. The step reads the red the anaglyph carries, as a run
// does.
//
//   stereomend-refine-bench            640, 1280 and 2560 wide
//   stereomend-refine-bench --width=N  N wide only
//   stereomend-refine-bench --smoke    one small pair, one iteration each (for CI)

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "BenchArguments.h"
#include "JpegRoundTrip.h"
#include "MatchWindow.h"
#include "OwnedRaster.h"
#include "RefineRed.h"
#include "UpsampleLeftImage.h"
#include "WideScene.h"
#include "WideSearch.h"

// Every heap block is counted, so that the most the refine step holds at
// once can be read: the C library's allocation functions are replaced by
// ones that count and hand on to its own, so that blocks taken by
// operator new and the large arrays' aligned blocks alike are counted.
extern "C" {
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* block, std::size_t bytes);
void* __libc_memalign(std::size_t alignment, std::size_t bytes);
void __libc_free(void* block);
}

namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void* Counted(void* block) {
    if (!block)
        return nullptr;
    const long long live = liveBytes += static_cast<long long>(malloc_usable_size(block));
    long long peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return block;
}

void Uncount(void* block) {
    if (block)
        liveBytes -= static_cast<long long>(malloc_usable_size(block));
}
}  // namespace

extern "C" {
void* malloc(std::size_t bytes) noexcept { return Counted(__libc_malloc(bytes)); }
void* calloc(std::size_t count, std::size_t bytes) noexcept { return Counted(__libc_calloc(count, bytes)); }
void* realloc(void* block, std::size_t bytes) noexcept {
    const long long had = block ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, bytes);
    if (!moved)
        return nullptr;  // the old block, if any, stays as it was
    liveBytes -= had;
    return Counted(moved);
}
void* memalign(std::size_t alignment, std::size_t bytes) noexcept { return Counted(__libc_memalign(alignment, bytes)); }
void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept { return memalign(alignment, bytes); }
int posix_memalign(void** block, std::size_t alignment, std::size_t bytes) noexcept {
    void* taken = memalign(alignment, bytes);
    if (!taken)
        return ENOMEM;
    *block = taken;
    return 0;
}
void free(void* block) noexcept {
    Uncount(block);
    __libc_free(block);
}
}

namespace stereomend {
namespace {

using testing::OwnedRaster;

// Mean SSIM of the red channel over 8 x 8 windows, 4 pixels apart, inside
// the margin.
double RedSsim(const OwnedRaster& computed, const OwnedRaster& truth, int margin) {
    constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
    constexpr double kC2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    int windows = 0;
    for (int y = margin; y + 8 <= truth.Height() - margin; y += 4) {
        for (int x = margin; x + 8 <= truth.Width() - margin; x += 4) {
            double a = 0, b = 0, aa = 0, bb = 0, ab = 0;
            for (int dy = 0; dy < 8; ++dy) {
                for (int dx = 0; dx < 8; ++dx) {
                    const double p = Red(computed.At(x + dx, y + dy));
                    const double q = Red(truth.At(x + dx, y + dy));
                    a += p;
                    b += q;
                    aa += p * p;
                    bb += q * q;
                    ab += p * q;
                }
            }
            const double n = 64;
            const double ma = a / n, mb = b / n;
            const double va = aa / n - ma * ma, vb = bb / n - mb * mb, cov = ab / n - ma * mb;
            sum += (2 * ma * mb + kC1) * (2 * cov + kC2) / ((ma * ma + mb * mb + kC1) * (va + vb + kC2));
            ++windows;
        }
    }
    return windows ? sum / windows : 1.0;
}

struct Scene {
    const char* name;
    testing::SyntheticStereoPair (*make)(int width);
};
constexpr Scene kScenes[] = {
    {"wide", [](int width) { return testing::MakeWideStereoPair(width); }},
    {"motif", [](int width) { return testing::MakeMotifStereoPair(width); }},
    {"wide, loose rig", [](int width) { return testing::MakeWideStereoPair(width, testing::kLooseRig); }},
    {"motif, loose rig", [](int width) { return testing::MakeMotifStereoPair(width, testing::kLooseRig); }},
};

// One scene at one width, searched: what the refine step starts from.
struct Searched {
    testing::SyntheticStereoPair pair;
    OwnedRaster anaglyph;
    OwnedRaster upsampled;
    OwnedRaster result;
    CostMap costs;
};

std::unique_ptr<Searched> Search(const Scene& scene, int width, bool jpeg) {
    auto searched = std::make_unique<Searched>(
        Searched{scene.make(width), OwnedRaster(1, 1), OwnedRaster(1, 1), OwnedRaster(1, 1), {}});
    const int height = searched->pair.left.Height();
    searched->anaglyph = jpeg ? testing::ThroughJpeg(searched->pair.anaglyph, 75) : searched->pair.anaglyph;
    searched->upsampled = OwnedRaster(2 * width - 1, 2 * height - 1);
    UpsampleLeftImage(searched->pair.left.View(), searched->upsampled.View());
    searched->result = OwnedRaster(width, height, 0xFFFFFF);
    searched->costs.withOffsets = true;
    // Through a JPEG file the anaglyph is searched with its green mended, as
    // a run does.
    const CarriedRed carried{searched->anaglyph.View(), searched->pair.left.View()};
    OwnedRaster mended(width, height);
    if (jpeg)
        MendGreen(carried, mended.View());
    ReconstructRightImageWide(jpeg ? mended.View() : searched->anaglyph.View(), searched->upsampled.View(),
                              searched->result.View(), [](int) { return false; }, 0, nullptr, &searched->costs);
    return searched;
}

struct QualityRow {
    int width;
    std::string scene;
    bool jpeg;
    double psnrBefore, psnrAfter, ssimBefore, ssimAfter;
    double bytesPerPixel;
};

QualityRow Measure(const Scene& scene, int width, bool jpeg) {
    const std::unique_ptr<Searched> searched = Search(scene, width, jpeg);
    OwnedRaster refined = searched->result;
    // The cost map and its offsets are held from the search on; the step
    // lets the offsets go before its fill, and that drop is in its peak.
    const double handedBack = static_cast<double>(malloc_usable_size(searched->costs.perWeight.data())) +
                              static_cast<double>(malloc_usable_size(searched->costs.horizontal.data()));
    const long long before = liveBytes.load();
    peakBytes = before;
    const CarriedRed carried{searched->anaglyph.View(), searched->pair.left.View()};
    RefineRed(searched->costs, refined.View(), 0, &carried);
    const double pixels = static_cast<double>(width) * refined.Height();
    const double held = static_cast<double>(peakBytes.load() - before) + handedBack;
    const OwnedRaster& truth = searched->pair.right;
    return {width,
            scene.name,
            jpeg,
            testing::RedPsnr(searched->result, truth, kSearchMargin),
            testing::RedPsnr(refined, truth, kSearchMargin),
            RedSsim(searched->result, truth, kSearchMargin),
            RedSsim(refined, truth, kSearchMargin),
            held / pixels};
}

enum class Step { Wide, Refine };

void Time(benchmark::State& state, Searched& searched, Step step) {
    const int width = searched.result.Width();
    OwnedRaster result(width, searched.result.Height(), 0xFFFFFF);
    for (auto _ : state) {
        if (step == Step::Wide) {
            ReconstructRightImageWide(searched.anaglyph.View(), searched.upsampled.View(), result.View(),
                                      [](int) { return false; }, 1);
        } else {
            state.PauseTiming();
            result = searched.result;
            CostMap costs = searched.costs;  // the step lets go of its offsets
            state.ResumeTiming();
            const CarriedRed carried{searched.anaglyph.View(), searched.pair.left.View()};
            RefineRed(costs, result.View(), 1, &carried);
        }
        benchmark::DoNotOptimize(result.At(width / 2, result.Height() / 2));
    }
    state.counters["width"] = width;
}

// Shows the usual table, then the refine step's time beside the wide
// search's at each width.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type == Run::RT_Aggregate)
                continue;
            const std::string name = run.run_name.function_name;
            milliseconds_[static_cast<int>(run.counters.at("width"))][name.substr(0, name.find('/'))] =
                run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nOne thread, wide scene (the refine step also through JPEG q75):\n%6s | %9s %9s %13s | %13s %13s\n",
                    "width", "wide ms", "refine ms", "refine JPEG", "refine/wide %", "JPEG/wide %");
        for (const auto& [width, steps] : milliseconds_)
            if (steps.contains("Wide") && steps.contains("Refine") && steps.contains("RefineJpeg"))
                std::printf("%6d | %9.0f %9.0f %13.0f | %13.1f %13.1f\n", width, steps.at("Wide"), steps.at("Refine"),
                            steps.at("RefineJpeg"), 100 * steps.at("Refine") / steps.at("Wide"),
                            100 * steps.at("RefineJpeg") / steps.at("Wide"));
    }

private:
    std::map<int, std::map<std::string, double>> milliseconds_;
};

}  // namespace
}  // namespace stereomend

int main(int argc, char** argv) {
    using namespace stereomend;
    BenchArguments arguments(argc, argv);
    const bool smoke = arguments.TakeFlag("--smoke");
    const std::optional<std::string> onlyWidth = arguments.TakeValue("--width");
    if (!arguments.InitializeBenchmark())
        return 1;
    std::vector<int> widths = smoke ? std::vector<int>{192} : std::vector<int>{640, 1280, 2560};
    if (onlyWidth) {
        const int width = std::atoi(onlyWidth->c_str());
        if (width < 64) {
            std::fprintf(stderr, "--width needs a width of at least 64 pixels, not \"%s\"\n", onlyWidth->c_str());
            return 1;
        }
        widths = {width};
    }

    std::vector<QualityRow> rows;
    for (const int width : widths)
        for (const Scene& scene : kScenes)
            for (const bool jpeg : {false, true})
                rows.push_back(Measure(scene, width, jpeg));
    std::printf("%6s %16s %8s | %9s %9s %6s | %7s %7s %6s | %5s\n", "width", "scene", "anaglyph", "red dB", "refined",
                "gain", "SSIM", "refined", "gain", "B/px");
    for (const QualityRow& row : rows)
        std::printf("%6d %16s %8s | %9.2f %9.2f %+6.2f | %7.4f %7.4f %+6.4f | %5.1f\n", row.width, row.scene.c_str(),
                    row.jpeg ? "JPEG q75" : "as made", row.psnrBefore, row.psnrAfter, row.psnrAfter - row.psnrBefore,
                    row.ssimBefore, row.ssimAfter, row.ssimAfter - row.ssimBefore, row.bytesPerPixel);
    std::printf("\n");
    std::fflush(stdout);

    std::vector<std::shared_ptr<Searched>> searched;
    std::vector<benchmark::internal::Benchmark*> benchmarks;
    for (const int width : widths) {
        auto pair = std::shared_ptr<Searched>(Search(kScenes[0], width, false));
        auto jpegPair = std::shared_ptr<Searched>(Search(kScenes[0], width, true));
        searched.push_back(pair);
        searched.push_back(jpegPair);
        for (const auto& [name, step, timed] : {std::tuple{"Wide", Step::Wide, pair},
                                                std::tuple{"Refine", Step::Refine, pair},
                                                std::tuple{"RefineJpeg", Step::Refine, jpegPair}}) {
            const std::string label = std::string(name) + "/width:" + std::to_string(width) + "/threads:1";
            benchmarks.push_back(benchmark::RegisterBenchmark(
                label.c_str(), [timed, step = step](benchmark::State& state) { Time(state, *timed, step); }));
        }
    }
    TimeReporter reporter;
    return RunTimedBenchmarks(benchmarks, smoke, &reporter);
}
