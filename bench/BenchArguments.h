#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace stereomend {

// The benchmarks' own options, taken out of the arguments before Google
// Benchmark reads the rest.
class BenchArguments {
public:
    BenchArguments(int argc, char** argv) : arguments_(argv, argv + argc) {}

    // Whether `flag` (such as "--smoke") was given; removes it.
    bool TakeFlag(const char* flag) {
        const auto found = std::find_if(arguments_.begin(), arguments_.end(),
                                        [&](const char* argument) { return std::strcmp(argument, flag) == 0; });
        if (found == arguments_.end())
            return false;
        arguments_.erase(found);
        return true;
    }

    // The value of `--name=VALUE` if given; removes it.
    std::optional<std::string> TakeValue(const std::string& name) {
        const std::string prefix = name + "=";
        const auto found = std::find_if(arguments_.begin(), arguments_.end(), [&](const char* argument) {
            return std::strncmp(argument, prefix.c_str(), prefix.size()) == 0;
        });
        if (found == arguments_.end())
            return std::nullopt;
        std::string value = *found + prefix.size();
        arguments_.erase(found);
        return value;
    }

    // Hands the rest to Google Benchmark; false if it finds one it does not know.
    bool InitializeBenchmark() {
        int count = static_cast<int>(arguments_.size());
        benchmark::Initialize(&count, arguments_.data());
        return !benchmark::ReportUnrecognizedArguments(count, arguments_.data());
    }

private:
    std::vector<char*> arguments_;
};

// Times `benchmarks` in milliseconds of the wall clock, one iteration each
// for a smoke run, and runs them, reporting to `reporter` when one is given.
inline int RunTimedBenchmarks(const std::vector<benchmark::internal::Benchmark*>& benchmarks, bool smoke,
                              benchmark::BenchmarkReporter* reporter = nullptr) {
    for (benchmark::internal::Benchmark* registered : benchmarks) {
        registered->Unit(benchmark::kMillisecond)->UseRealTime();
        if (smoke)
            registered->Iterations(1);
    }
    if (reporter != nullptr)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace stereomend
