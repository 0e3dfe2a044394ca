// The wide search beside the standard one on the same made-up photographs
// with large shifts between the eyes, at 640, 1280 and 2560 pixels wide: the
// time of each, on one thread and on all, and the red PSNR of each result
// against the true right picture (16-pixel margin left out). Ends with a
// table of both searches' quality and time at every size.
//
//   stereomend-wide-bench            640, 1280 and 2560 wide
//   stereomend-wide-bench --smoke    one small pair, one iteration each (for CI)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchArguments.h"
#include "FastSearch.h"
#include "MatchWindow.h"
#include "OwnedRaster.h"
#include "UpsampleLeftImage.h"
#include "WideScene.h"
#include "WideSearch.h"
#include "UsableProcessors.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;

struct BenchPair {
    testing::SyntheticStereoPair pair;
    OwnedRaster upsampled;
};

std::shared_ptr<BenchPair> MakeBenchPair(int width) {
    testing::SyntheticStereoPair pair = testing::MakeWideStereoPair(width);
    const int height = pair.left.Height();
    // Stored bottom-up, as the window's bitmaps are.
    OwnedRaster upsampled(2 * width - 1, 2 * height - 1, 0, true);
    UpsampleLeftImage(pair.left.WithRowOrder(true).View(), upsampled.View());
    pair.anaglyph = pair.anaglyph.WithRowOrder(true);
    return std::make_shared<BenchPair>(BenchPair{std::move(pair), std::move(upsampled)});
}

enum class Search { Standard, Wide };

void Time(benchmark::State& state, BenchPair& bench, Search search, int threads) {
    const int width = bench.pair.left.Width();
    const int height = bench.pair.left.Height();
    OwnedRaster result(width, height, 0xFFFFFF, true);
    const RowHook keepGoing = [](int) { return false; };
    for (auto _ : state) {
        if (search == Search::Standard)
            ReconstructRightImageFast(bench.pair.anaglyph.View(), bench.upsampled.View(), result.View(), keepGoing,
                                      threads);
        else
            ReconstructRightImageWide(bench.pair.anaglyph.View(), bench.upsampled.View(), result.View(), keepGoing,
                                      threads);
        benchmark::DoNotOptimize(result.At(width / 2, height / 2));
    }
    state.counters["red_psnr_dB"] = testing::RedPsnr(result.WithRowOrder(false), bench.pair.right, kSearchMargin);
    state.counters["threads"] = threads;
    state.counters["width"] = width;
}

// Shows the usual table, then quality and time of both searches side by side.
class QualityReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
                continue;
            const std::string name = run.run_name.function_name;
            const int width = static_cast<int>(run.counters.at("width"));
            const int threads = static_cast<int>(run.counters.at("threads"));
            Figure& figure = figures_[{width, threads}][name.substr(0, name.find('/'))];
            figure.milliseconds = run.GetAdjustedRealTime();
            figure.psnr = run.counters.at("red_psnr_dB");
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%6s %7s | %13s %13s | %11s %11s %6s\n", "width", "threads", "standard dB", "wide dB",
                    "standard ms", "wide ms", "wide/standard");
        for (const auto& [key, searches] : figures_) {
            const auto standard = searches.find("Standard");
            const auto wide = searches.find("Wide");
            if (standard == searches.end() || wide == searches.end())
                continue;
            std::printf("%6d %7d | %13.2f %13.2f | %11.0f %11.0f %6.2f\n", key.first, key.second,
                        standard->second.psnr, wide->second.psnr, standard->second.milliseconds,
                        wide->second.milliseconds, wide->second.milliseconds / standard->second.milliseconds);
        }
    }

private:
    struct Figure {
        double milliseconds = 0;
        double psnr = 0;
    };
    std::map<std::pair<int, int>, std::map<std::string, Figure>> figures_;
};

}  // namespace
}  // namespace stereomend

int main(int argc, char** argv) {
    using namespace stereomend;
    BenchArguments arguments(argc, argv);
    const bool smoke = arguments.TakeFlag("--smoke");
    if (!arguments.InitializeBenchmark())
        return 1;

    const std::vector<int> widths = smoke ? std::vector<int>{192} : std::vector<int>{640, 1280, 2560};
    const int cores = UsableProcessorCount();
    std::vector<int> threadCounts{1};
    if (cores > 1)
        threadCounts.push_back(cores);

    std::vector<benchmark::internal::Benchmark*> benchmarks;
    for (const int width : widths) {
        // Made once, when the first case of this width runs.
        auto pair = std::make_shared<std::shared_ptr<BenchPair>>();
        const auto get = [pair, width]() -> BenchPair& {
            if (!*pair)
                *pair = MakeBenchPair(width);
            return **pair;
        };
        for (const int threads : threadCounts) {
            for (const auto& [name, search] : {std::pair{"Standard", Search::Standard}, std::pair{"Wide", Search::Wide}}) {
                const std::string label =
                    std::string(name) + "/width:" + std::to_string(width) + "/threads:" + std::to_string(threads);
                benchmarks.push_back(benchmark::RegisterBenchmark(
                    label.c_str(), [=, search = search](benchmark::State& state) { Time(state, get(), search, threads); }));
            }
        }
    }
    QualityReporter reporter;
    return RunTimedBenchmarks(benchmarks, smoke, &reporter);
}
