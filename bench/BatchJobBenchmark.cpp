// A job of many pairs three ways side by side, each iteration running all
// three one after another so that they see the same state of the machine: a
// shell loop starting the batch command once a pair, one --list run
// computing a pair at a time on all processors (--jobs 1), and one computing
// two pairs at once (--jobs 2). Reports each way's median pairs per second
// and the best list run's against the loop's.
//
//   stereomend-job-bench           100 made-up pairs of 640 x 480
//   stereomend-job-bench --smoke   4 small pairs, one iteration (for CI)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "CommandBenchSupport.h"
#include "TextureMixScene.h"

namespace stereomend {
namespace {

// Writes `pairCount` pairs into `folder` and the list of them; ten scenes
// are enough to keep the pictures from being alike, the other pairs are
// links to them.
void MakePairs(const std::string& folder, int pairCount, int width, int height) {
    constexpr int kScenes = 10;
    std::ofstream list(folder + "/list.txt");
    for (int pair = 0; pair < pairCount; ++pair) {
        const std::string name = folder + "/" + std::to_string(pair);
        if (pair < kScenes) {
            testing::SyntheticStereoPair scene =
                testing::MakeTextureMixPair(width, height, static_cast<std::uint32_t>(pair + 1));
            SaveAsBmp(scene.left, name + "_L.bmp");
            SaveAsBmp(scene.anaglyph, name + "_A.bmp");
        } else {
            const std::string scene = folder + "/" + std::to_string(pair % kScenes);
            std::filesystem::create_hard_link(scene + "_L.bmp", name + "_L.bmp");
            std::filesystem::create_hard_link(scene + "_A.bmp", name + "_A.bmp");
        }
        list << name << "_L.bmp\t" << name << "_A.bmp\t" << folder << "/out/" << pair << ".bmp\n";
    }
}

// Runs a shell command with a fresh output folder and returns its wall-clock
// time in seconds.
double TimeCommand(const std::string& command, const std::string& folder) {
    std::filesystem::remove_all(folder + "/out");
    std::filesystem::create_directory(folder + "/out");
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto stop = std::chrono::steady_clock::now();
    if (status != 0)
        throw std::runtime_error("failed: " + command);
    return std::chrono::duration<double>(stop - start).count();
}

void TimeJob(benchmark::State& state, const std::string& folder, int pairCount) {
    const std::string program = STEREOMEND_CLI;
    const std::string list = folder + "/list.txt";
    // The loop as a user would write it, in a script of its own.
    const std::string loop = folder + "/loop.sh";
    std::ofstream(loop) << "while IFS=\"$(printf '\\t')\" read -r left anaglyph out; do\n"
                        << "    '" << program << "' \"$left\" \"$anaglyph\" \"$out\" || exit 1\n"
                        << "done <'" << list << "'\n";
    const std::string ways[3] = {
        "sh '" + loop + "'",
        "'" + program + "' --list '" + list + "' --jobs 1 2>/dev/null",
        "'" + program + "' --list '" + list + "' --jobs 2 2>/dev/null",
    };
    std::vector<double> seconds[3];
    for (auto _ : state)
        for (int way = 0; way < 3; ++way)
            seconds[way].push_back(TimeCommand(ways[way], folder));
    const double loopRate = pairCount / Median(seconds[0]);
    const double oneRate = pairCount / Median(seconds[1]);
    const double twoRate = pairCount / Median(seconds[2]);
    state.counters["loop_pairs_per_s"] = loopRate;
    state.counters["list_jobs1_pairs_per_s"] = oneRate;
    state.counters["list_jobs2_pairs_per_s"] = twoRate;
    state.counters["best_list_vs_loop"] = std::max(oneRate, twoRate) / loopRate;
    state.counters["jobs2_vs_jobs1"] = twoRate / oneRate;
}

}  // namespace
}  // namespace stereomend

int main(int argc, char** argv) {
    using namespace stereomend;
    BenchArguments arguments(argc, argv);
    const bool smoke = arguments.TakeFlag("--smoke");
    if (!arguments.InitializeBenchmark())
        return 1;

    const int status = InScratchFolder("stereomend-job-bench", [&](const std::string& folder) {
        const int pairCount = smoke ? 4 : 100;
        const int width = smoke ? 64 : 640;
        const int height = smoke ? 48 : 480;
        MakePairs(folder, pairCount, width, height);
        const std::string name =
            "Job/" + std::to_string(pairCount) + "x" + std::to_string(width) + "x" + std::to_string(height);
        benchmark::RegisterBenchmark(name.c_str(), [&](benchmark::State& state) { TimeJob(state, folder, pairCount); })
            ->Unit(benchmark::kSecond)
            ->UseRealTime()
            ->Iterations(smoke ? 1 : 3);
        benchmark::RunSpecifiedBenchmarks();
    });
    benchmark::Shutdown();
    return status;
}
