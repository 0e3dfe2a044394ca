// The time a run takes for each kind of anaglyph beside a colour anaglyph,
// on one made-up photograph, with the standard and the wide search on one
// thread: from the half-pixel picture to the finished right picture. The
// kinds' extra work is preparing the two views and making each row the right
// eye's pixels; grey and true, which scale the matched place's green and
// blue, need the offsets too, which the searches hand back with the rows.
// The table puts each kind's median processor time beside colour's:
// on a busy machine the time that passes says little about the work done.
// Run the cases interleaved and repeated, so that changes in the machine's
// load fall on all kinds alike:
//   stereomend-kinds-bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
//   stereomend-kinds-bench            640 x 480
//   stereomend-kinds-bench --smoke    a tiny pair, one iteration each (for CI)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "AnaglyphKind.h"
#include "BenchArguments.h"
#include "FastSearch.h"
#include "KindAnaglyphs.h"
#include "KindReconstruction.h"
#include "OwnedRaster.h"
#include "ReconstructRightImage.h"
#include "SyntheticScene.h"
#include "UpsampleLeftImage.h"
#include "WideSearch.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;

struct KindPair {
    OwnedRaster left;
    OwnedRaster anaglyph;
};

void Time(benchmark::State& state, const testing::SyntheticStereoPair& scene, AnaglyphKind kind, bool wide) {
    const AnaglyphReading reading(MatricesOfKind(kind));
    KindPair pair{scene.left, testing::MakeAnaglyph(scene.left, scene.right, reading.Matrices())};
    const int width = pair.left.Width();
    const int height = pair.left.Height();
    OwnedRaster upsampled(2 * width - 1, 2 * height - 1);
    OwnedRaster result(width, height);
    const RowHook keepGoing = [](int) { return false; };
    for (auto _ : state) {
        // The kinds change the half-pixel picture: each iteration builds it, for colour too.
        UpsampleLeftImage(pair.left.View(), upsampled.View());
        if (reading.IsColour() && wide)
            ReconstructRightImageWide(pair.anaglyph.View(), upsampled.View(), result.View(), keepGoing, 1);
        else if (reading.IsColour())
            ReconstructRightImageFast(pair.anaglyph.View(), upsampled.View(), result.View(), keepGoing, 1);
        else
            ReconstructRightImageOfKind(reading, pair.anaglyph.View(), pair.left.View(), upsampled.View(),
                                        result.View(), wide, keepGoing, nullptr, 1);
        benchmark::DoNotOptimize(result.At(width / 2, height / 2));
    }
    state.counters["wide"] = wide;
}

class SideBySideReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
                continue;
            if (run.run_type != Run::RT_Aggregate && run.repetitions > 1)
                continue;
            const std::string name = run.run_name.function_name;
            const std::string search = name.substr(0, name.find('/'));
            milliseconds_[search][name.substr(name.find('/') + 1)] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [search, kinds] : milliseconds_) {
            const auto colour = kinds.find("Colour");
            if (colour == kinds.end())
                continue;
            std::printf("\n%s search, one thread, processor time:\n%-12s %10s %8s\n", search.c_str(), "kind", "ms",
                        "/colour");
            for (const auto& [kind, ms] : kinds)
                std::printf("%-12s %10.1f %8.3f\n", kind.c_str(), ms, ms / colour->second);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> milliseconds_;
};

}  // namespace
}  // namespace stereomend

int main(int argc, char** argv) {
    using namespace stereomend;
    BenchArguments arguments(argc, argv);
    const bool smoke = arguments.TakeFlag("--smoke");
    if (!arguments.InitializeBenchmark())
        return 1;
    const int width = smoke ? 96 : 640;
    const auto scene = std::make_shared<testing::SyntheticStereoPair>(
        testing::MakeSyntheticStereoPair(width, width * 3 / 4, 3, testing::SceneColours::Photographic));
    for (const bool wide : {false, true}) {
        for (const AnaglyphKind kind : kAnaglyphKinds) {
            const std::string label = std::string(wide ? "Wide/" : "Standard/") + DisplayNameOfKind(kind);
            benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
                label.c_str(), [=](benchmark::State& state) { Time(state, *scene, kind, wide); });
            registered->Unit(benchmark::kMillisecond);
            if (smoke)
                registered->Iterations(1);
        }
    }
    SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
