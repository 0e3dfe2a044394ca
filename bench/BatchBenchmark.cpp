// The whole batch command (loading both pictures, the run, saving the result)
// on one processor and on every processor the benchmark may use, side by
// side: each iteration starts the real stereomend-cli twice, once confined
// to one processor and once free, so that both see the same state of the
// machine. Reports the median time of each and their ratio (speedup).
//
//   stereomend-batch-bench                   a 4000 x 3000 pair (12 megapixels)
//   stereomend-batch-bench --smoke           a tiny pair, one iteration (for CI)
//   stereomend-batch-bench --baseline=PATH   also times another build of the
//                                            batch command on the same pair

#include <benchmark/benchmark.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "CommandBenchSupport.h"
#include "TextureMixScene.h"

extern char** environ;

namespace stereomend {
namespace {

// Runs the batch command on the pair in `folder` on the given processors and
// returns its wall-clock time in seconds.
double RunBatchCommand(const std::string& program, const std::string& folder, const cpu_set_t& processors) {
    const std::string left = folder + "/left.bmp";
    const std::string anaglyph = folder + "/anaglyph.bmp";
    const std::string right = folder + "/right.bmp";
    std::vector<char*> arguments{const_cast<char*>(program.c_str()), const_cast<char*>(left.c_str()),
                                 const_cast<char*>(anaglyph.c_str()), const_cast<char*>(right.c_str()), nullptr};
    // The child inherits the processors it may use from this thread.
    cpu_set_t own;
    ::sched_getaffinity(0, sizeof own, &own);
    ::sched_setaffinity(0, sizeof processors, &processors);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments.data(), environ);
    ::sched_setaffinity(0, sizeof own, &own);
    if (spawned != 0)
        throw std::runtime_error(std::string("cannot start the batch command: ") + std::strerror(spawned));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the batch command failed");
    return std::chrono::duration<double>(stop - start).count();
}

void TimeBatchCommand(benchmark::State& state, const std::string& program, const std::string& folder) {
    cpu_set_t all;
    ::sched_getaffinity(0, sizeof all, &all);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    std::vector<double> oneProcessor;
    std::vector<double> allProcessors;
    for (auto _ : state) {
        oneProcessor.push_back(RunBatchCommand(program, folder, one));
        allProcessors.push_back(RunBatchCommand(program, folder, all));
    }
    state.counters["one_processor_s"] = Median(oneProcessor);
    state.counters["processors"] = CPU_COUNT(&all);
    state.counters["all_processors_s"] = Median(allProcessors);
    state.counters["speedup"] = Median(oneProcessor) / Median(allProcessors);
}

}  // namespace
}  // namespace stereomend

int main(int argc, char** argv) {
    using namespace stereomend;
    BenchArguments arguments(argc, argv);
    const bool smoke = arguments.TakeFlag("--smoke");
    const std::optional<std::string> baseline = arguments.TakeValue("--baseline");
    if (!arguments.InitializeBenchmark())
        return 1;

    const int status = InScratchFolder("stereomend-batch-bench", [&](const std::string& folder) {
        const int width = smoke ? 200 : 4000;
        const int height = smoke ? 150 : 3000;
        testing::SyntheticStereoPair pair = testing::MakeTextureMixPair(width, height, 1);
        SaveAsBmp(pair.left, folder + "/left.bmp");
        SaveAsBmp(pair.anaglyph, folder + "/anaglyph.bmp");
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        std::vector<benchmark::internal::Benchmark*> batches{benchmark::RegisterBenchmark(
            ("Batch/" + size).c_str(),
            [&](benchmark::State& state) { TimeBatchCommand(state, STEREOMEND_CLI, folder); })};
        if (baseline)
            batches.push_back(benchmark::RegisterBenchmark(
                ("BaselineBatch/" + size).c_str(),
                [&](benchmark::State& state) { TimeBatchCommand(state, *baseline, folder); }));
        for (benchmark::internal::Benchmark* batch : batches)
            batch->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(smoke ? 1 : 5);
        benchmark::RunSpecifiedBenchmarks();
    });
    benchmark::Shutdown();
    return status;
}
