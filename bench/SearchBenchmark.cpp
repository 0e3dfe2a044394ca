// Candidates per second of the straightforward search and of the fast search
// on two made-up stereo pairs, and how many times faster the fast one is:
// "Fast" cases use a 640 x 480 scene of large flat and textured surfaces,
// "Mix" cases a 1282 x 1110 pair whose windows mix the way a photograph's do
// (two thirds small, runs of about ten pixels along a row; see
// TextureMixScene.h), compared with "MixReference". Each fast case also
// reports the longest time between two calls of the row hook (max_gap_ms),
// which is how long the window may wait to handle input. "MixFastCountingReachEdge"
// is "MixFast" counting the pixels matched at the edge of its reach, which the
// wide search's hint needs, to show what the count costs.
//
//   stereomend-bench            both pairs
//   stereomend-bench --smoke    a tiny pair, one iteration each (for CI)
//   stereomend-bench --shapes   only the longest gap between hook calls on
//                               one thread, for wide and short, narrow and
//                               tall, 1282 x 1110 and 24-megapixel pictures
//
// The straightforward search needs about half a minute for the whole pair, so it
// is timed on a few two-row bands spread evenly down the picture: each band
// runs on views of the full rasters that start 16 rows above it, so its pixels
// see exactly the neighbourhoods and offset ranges they have in the whole
// picture. The spread matters: the straightforward search is about three
// times cheaper per candidate where the anaglyph is textured (7x7 window)
// than where it is flat (13x13), and the pair's top rows are all flat; the
// share of small windows timed is reported beside each figure. Candidates
// per second count exactly the candidates of the rows searched, with each
// pixel's clipped offset range, so the figures compare like with like.
//
// "MixBatch" is the whole batch command's work on the mix pair, in this
// process and on one thread: loading both BMP files, the run (the pair
// check, the half-pixel picture, the search) and saving the result, its
// candidates per second counted as the search's; "MixBatchOn<set>" the same
// on each instruction set. Where OpenCV is installed, "StereoBM" times its
// block matcher on the mix pair as the yardstick users know, and each
// one-thread mix figure is given as a multiple of its candidates per second.

#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef STEREOMEND_WITH_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif

#include "BatchCommand.h"
#include "BatchOptions.h"
#include "BenchArguments.h"
#include "CommandBenchSupport.h"
#include "FastSearch.h"
#include "MatchWindow.h"
#include "OwnedRaster.h"
#include "ReconstructRightImage.h"
#include "SearchTestSupport.h"
#include "TextureMap.h"
#include "SyntheticScene.h"
#include "TextureMixScene.h"
#include "UpsampleLeftImage.h"
#include "UsableProcessors.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;

struct BenchPair {
    OwnedRaster anaglyph;
    OwnedRaster upsampled;
};

BenchPair MakeBenchPair(testing::SyntheticStereoPair pair) {
    const int width = pair.left.Width();
    const int height = pair.left.Height();
    OwnedRaster upsampled(2 * width - 1, 2 * height - 1, 0, true);
    // Stored bottom-up, as the window's bitmaps are.
    OwnedRaster left = pair.left.WithRowOrder(true);
    UpsampleLeftImage(left.View(), upsampled.View());
    return {pair.anaglyph.WithRowOrder(true), std::move(upsampled)};
}

// Candidates the search tries in `rows` rows of a picture `width` wide.
double CandidatesInRows(int width, int rows) {
    double perRow = 0;
    for (int x = kSearchMargin; x <= width - 1 - kSearchMargin; ++x)
        perRow += (2 * kMaxVerticalOffset + 1) *
                  (std::min(kMaxRightOffset, width - x) + std::min(kMaxLeftOffset, x) + 1);
    return perRow * rows;
}

// Rows y to y + rowCount - 1 of a search over `raster`, as a view in which
// they are the only searched rows.
RasterView BandView(OwnedRaster& raster, int y, int rowCount, int scale) {
    RasterView view = raster.View();
    view.row0 = view.Row(scale * (y - kSearchMargin));
    view.height = scale * (rowCount + 2 * kSearchMargin) - (scale - 1);
    return view;
}

struct Band {
    int firstRow;
    int rowCount;
};

// Share of the searched pixels of the bands that take the small window.
double SmallWindowShare(OwnedRaster& anaglyph, const std::vector<Band>& bands) {
    const TextureMap texture(anaglyph.View());
    double small = 0;
    double all = 0;
    for (const Band& band : bands) {
        for (int y = band.firstRow; y < band.firstRow + band.rowCount; ++y) {
            for (int x = kSearchMargin; x <= anaglyph.Width() - 1 - kSearchMargin; ++x) {
                small += WindowForTexture(texture.TextureAt(x, y)).radius == kSmallWindow.radius;
                ++all;
            }
        }
    }
    return small / all;
}

void ReportCandidates(benchmark::State& state, BenchPair& pair, const std::vector<Band>& bands, int threads) {
    int rows = 0;
    for (const Band& band : bands)
        rows += band.rowCount;
    state.counters["candidates/s"] = benchmark::Counter(CandidatesInRows(pair.anaglyph.Width(), rows),
                                                        benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
    state.counters["rows"] = rows;
    state.counters["small_windows"] = SmallWindowShare(pair.anaglyph, bands);
}

void TimeReference(benchmark::State& state, BenchPair& pair, int bandCount, int rowsPerBand) {
    const int width = pair.anaglyph.Width();
    const int height = pair.anaglyph.Height();
    const int searchedRows = height - 2 * kSearchMargin;
    std::vector<Band> bands;
    for (int band = 0; band < bandCount; ++band)
        bands.push_back(
            {kSearchMargin + (2 * band + 1) * searchedRows / (2 * bandCount) - rowsPerBand / 2, rowsPerBand});
    OwnedRaster result(width, height, 0xFFFFFF, true);
    const RowHook keepGoing = [](int) { return false; };
    for (auto _ : state) {
        for (const Band& band : bands)
            ReconstructRightImageReference(BandView(pair.anaglyph, band.firstRow, band.rowCount, 1),
                                           BandView(pair.upsampled, band.firstRow, band.rowCount, 2),
                                           BandView(result, band.firstRow, band.rowCount, 1), keepGoing);
        benchmark::DoNotOptimize(result.At(width / 2, height / 2));
    }
    ReportCandidates(state, pair, bands, 1);
}

// Runs the fast search up to and including row `lastRow` and gives the
// longest time from its start or from one hook call to the next.
double SearchWithLongestGap(BenchPair& pair, OwnedRaster& result, int threads, int lastRow,
                            ReachFindings* findings = nullptr) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point previous = Clock::now();
    Clock::duration longest{};
    const RowHook measureGap = [&](int row) {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - previous);
        previous = now;
        return row >= lastRow;
    };
    ReconstructRightImageFast(pair.anaglyph.View(), pair.upsampled.View(), result.View(), measureGap, threads,
                              nullptr, nullptr, findings);
    return std::chrono::duration<double, std::milli>(longest).count();
}

void TimeFast(benchmark::State& state, BenchPair& pair, int threads, std::int64_t instructionSet = 0) {
    // Zero keeps the run-time choice; a single set pins the dispatch to it.
    const testing::InstructionSetPin pin(instructionSet);
    const int width = pair.anaglyph.Width();
    const int height = pair.anaglyph.Height();
    OwnedRaster result(width, height, 0xFFFFFF, true);
    double longestGap = 0;
    for (auto _ : state) {
        longestGap = std::max(longestGap, SearchWithLongestGap(pair, result, threads, height));
        benchmark::DoNotOptimize(result.At(width / 2, height / 2));
    }
    ReportCandidates(state, pair, {{kSearchMargin, height - 2 * kSearchMargin}}, threads);
    state.counters["max_gap_ms"] = longestGap;
}

// The fast search counting the pixels matched at the edge of its reach, for
// the wide search's hint, beside TimeFast on the same pair; its words must be
// those of the search without counting.
void TimeFastCountingReachEdge(benchmark::State& state, BenchPair& pair, int threads) {
    const int width = pair.anaglyph.Width();
    const int height = pair.anaglyph.Height();
    OwnedRaster plain(width, height, 0xFFFFFF, true);
    SearchWithLongestGap(pair, plain, threads, height);
    OwnedRaster result(width, height, 0xFFFFFF, true);
    ReachFindings findings;
    double longestGap = 0;
    for (auto _ : state) {
        longestGap = std::max(longestGap, SearchWithLongestGap(pair, result, threads, height, &findings));
        benchmark::DoNotOptimize(findings.reachEdgePixels);
    }
    if (!(result == plain))
        state.SkipWithError("counting the reach's edge changed the result");
    ReportCandidates(state, pair, {{kSearchMargin, height - 2 * kSearchMargin}}, threads);
    state.counters["max_gap_ms"] = longestGap;
    state.counters["reach_edge_percent"] = findings.ReachEdgePercent();
}

// The batch command's work on the pair saved in `folder` (left.bmp and
// anaglyph.bmp), from loading to saving, on one thread and on the given
// instruction set (zero: the run-time choice).
void TimeBatchRun(benchmark::State& state, const std::string& folder, int width, int height,
                  std::int64_t instructionSet) {
    const testing::InstructionSetPin pin(instructionSet);
    BatchOptions options;
    options.leftPath = folder + "/left.bmp";
    options.anaglyphPath = folder + "/anaglyph.bmp";
    options.outputPath = folder + "/right.bmp";
    PairRun run;
    run.afterRow = [](int) { return false; };
    run.warn = [](const std::string&) {};
    run.threadCount = 1;
    for (auto _ : state) {
        if (!ReconstructFiles(options, run))
            state.SkipWithError("the batch run stopped");
    }
    state.counters["candidates/s"] = benchmark::Counter(CandidatesInRows(width, height - 2 * kSearchMargin),
                                                        benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = 1;
}

// The longest gap between hook calls on one thread over the first
// `rowCount` rows of a picture of the given shape.
void TimeGap(benchmark::State& state, int width, int height, int rowCount) {
    static std::map<std::pair<int, int>, BenchPair> pairs;
    auto found = pairs.find({width, height});
    if (found == pairs.end())
        found = pairs.emplace(std::pair{width, height},
                              MakeBenchPair(testing::MakeTextureMixPair(width, height, 1)))
                    .first;
    BenchPair& pair = found->second;
    OwnedRaster result(width, height, 0xFFFFFF, true);
    double longestGap = 0;
    for (auto _ : state)
        longestGap = std::max(longestGap, SearchWithLongestGap(pair, result, 1, kSearchMargin + rowCount - 1));
    state.counters["max_gap_ms"] = longestGap;
    state.counters["rows"] = rowCount;
}

#ifdef STEREOMEND_WITH_OPENCV
// OpenCV's block matcher as users would run it: one grey channel, absolute
// differences, whole pixels, 96 disparities and a 13 x 13 window, on one
// thread. It gets the left picture's grey and the right eye's green, which
// the anaglyph holds. Its candidates are the disparities of every pixel that
// has all of them and a whole window, the pixels it computes.
constexpr int kStereoBmDisparities = 96;
constexpr int kStereoBmWindow = 13;

cv::Mat GreyOf(const OwnedRaster& picture, bool greenOnly) {
    cv::Mat grey(picture.Height(), picture.Width(), CV_8UC1);
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            const PixelWord pixel = picture.At(x, y);
            const int red = static_cast<int>(pixel >> 16 & 0xFF);
            const int green = static_cast<int>(pixel >> 8 & 0xFF);
            const int blue = static_cast<int>(pixel & 0xFF);
            grey.at<std::uint8_t>(y, x) =
                static_cast<std::uint8_t>(greenOnly ? green : (299 * red + 587 * green + 114 * blue + 500) / 1000);
        }
    }
    return grey;
}

void TimeStereoBm(benchmark::State& state, const testing::SyntheticStereoPair& pair) {
    cv::setNumThreads(1);
    const cv::Mat left = GreyOf(pair.left, false);
    const cv::Mat right = GreyOf(pair.anaglyph, true);
    const cv::Ptr<cv::StereoBM> matcher = cv::StereoBM::create(kStereoBmDisparities, kStereoBmWindow);
    cv::Mat disparity;
    for (auto _ : state) {
        matcher->compute(left, right, disparity);
        benchmark::DoNotOptimize(disparity.data);
    }
    const double columns = pair.left.Width() - (kStereoBmDisparities - 1) - (kStereoBmWindow - 1);
    const double rows = pair.left.Height() - (kStereoBmWindow - 1);
    state.counters["candidates/s"] =
        benchmark::Counter(columns * rows * kStereoBmDisparities, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = 1;
}
#endif

// Shows the usual table, then the ratios of the candidates per second.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // With repetitions, the median stands for the family.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const auto rate = run.counters.find("candidates/s");
            if (rate != run.counters.end())
                rates_[run.run_name.function_name + run.run_name.args] = {rate->second.value,
                                                                          static_cast<int>(run.counters.at("threads"))};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, figure] : rates_) {
            if (name == "StereoBM")
                continue;
            const bool mix = name.rfind("Mix", 0) == 0;
            const auto reference = rates_.find(mix ? "MixReference" : "Reference");
            if (reference == rates_.end() || name == reference->first)
                continue;
            std::printf("%s: %.3g candidates/s on %d thread(s), %.1f times the reference (%.3g candidates/s)\n",
                        name.c_str(), figure.rate, figure.threads, figure.rate / reference->second.rate,
                        reference->second.rate);
        }
        const auto yardstick = rates_.find("StereoBM");
        if (yardstick == rates_.end())
            return;
        for (const auto& [name, figure] : rates_)
            if ((name.rfind("MixFast", 0) == 0 || name.rfind("MixBatch", 0) == 0) && figure.threads == 1)
                std::printf("%s: %.2f times StereoBM's candidates per second (%.3g)\n", name.c_str(),
                            figure.rate / yardstick->second.rate, yardstick->second.rate);
    }

private:
    struct Figure {
        double rate;
        int threads;
    };
    std::map<std::string, Figure> rates_;
};

}  // namespace
}  // namespace stereomend

int main(int argc, char** argv) {
    using namespace stereomend;
    BenchArguments arguments(argc, argv);
    const bool smoke = arguments.TakeFlag("--smoke");
    const bool shapes = arguments.TakeFlag("--shapes");
    if (!arguments.InitializeBenchmark())
        return 1;

    std::vector<benchmark::internal::Benchmark*> benchmarks;
    if (shapes) {
        // Enough rows for several hand-overs of rows, far fewer than the
        // tall pictures have.
        struct Shape {
            const char* name;
            int width;
            int height;
            int rows;
        };
        for (const Shape shape : {Shape{"WideShort20000x300", 20000, 300, 268}, Shape{"NarrowTall300x20000", 300, 20000, 400},
                                  Shape{"Photo1282x1110", 1282, 1110, 400}, Shape{"24MP6000x4000", 6000, 4000, 200}})
            benchmarks.push_back(benchmark::RegisterBenchmark(
                (std::string("Gap/") + shape.name).c_str(),
                [=](benchmark::State& state) { TimeGap(state, shape.width, shape.height, shape.rows); }));
        for (benchmark::internal::Benchmark* registered : benchmarks)
            registered->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }

    const int width = smoke ? 96 : 640;
    const int height = smoke ? 72 : 480;
    const int referenceBands = smoke ? 1 : 8;
    const int cores = UsableProcessorCount();
    static BenchPair pair = MakeBenchPair(testing::MakeSyntheticStereoPair(width, height, 1));
    static BenchPair mix = MakeBenchPair(smoke ? testing::MakeTextureMixPair(96, 72, 1)
                                               : testing::MakeTextureMixPair(1282, 1110, 1));

    benchmarks.push_back(benchmark::RegisterBenchmark("Reference", [=](benchmark::State& state) {
        TimeReference(state, pair, referenceBands, 2);
    }));
    benchmarks.push_back(benchmark::RegisterBenchmark("Fast/threads:1", [=](benchmark::State& state) {
        TimeFast(state, pair, 1);
    }));
    benchmarks.push_back(benchmark::RegisterBenchmark("MixReference", [=](benchmark::State& state) {
        TimeReference(state, mix, referenceBands, 2);
    }));
    benchmarks.push_back(benchmark::RegisterBenchmark("MixFast/threads:1", [=](benchmark::State& state) {
        TimeFast(state, mix, 1);
    }));
#ifdef STEREOMEND_WITH_OPENCV
    static const testing::SyntheticStereoPair mixPictures =
        smoke ? testing::MakeTextureMixPair(160, 72, 1) : testing::MakeTextureMixPair(1282, 1110, 1);
    benchmarks.push_back(benchmark::RegisterBenchmark("StereoBM", [](benchmark::State& state) {
        TimeStereoBm(state, mixPictures);
    }));
#endif
    benchmarks.push_back(benchmark::RegisterBenchmark("MixFastCountingReachEdge/threads:1", [=](benchmark::State& state) {
        TimeFastCountingReachEdge(state, mix, 1);
    }));
    if (cores > 1) {
        benchmarks.push_back(benchmark::RegisterBenchmark(("Fast/threads:" + std::to_string(cores)).c_str(),
                                                          [=](benchmark::State& state) {
                                                              TimeFast(state, pair, cores);
                                                          }));
        benchmarks.push_back(benchmark::RegisterBenchmark(("MixFast/threads:" + std::to_string(cores)).c_str(),
                                                          [=](benchmark::State& state) {
                                                              TimeFast(state, mix, cores);
                                                          }));
    }
    // The same single-thread search on each instruction set the processor
    // has, to see what the dispatch gains over the narrower ones.
    if (!smoke) {
        for (const std::int64_t instructionSet : hwy::SupportedAndGeneratedTargets()) {
            const std::string name = hwy::TargetName(instructionSet);
            benchmarks.push_back(benchmark::RegisterBenchmark(
                ("FastOn" + name + "/threads:1").c_str(),
                [=](benchmark::State& state) { TimeFast(state, pair, 1, instructionSet); }));
            benchmarks.push_back(benchmark::RegisterBenchmark(
                ("MixFastOn" + name + "/threads:1").c_str(),
                [=](benchmark::State& state) { TimeFast(state, mix, 1, instructionSet); }));
        }
    }
    // The batch command's files, in a folder of their own for the whole run.
    const int batchWidth = smoke ? 96 : 1282;
    const int batchHeight = smoke ? 72 : 1110;
    return InScratchFolder("stereomend-bench", [&](const std::string& folder) {
        const testing::SyntheticStereoPair batchPair = testing::MakeTextureMixPair(batchWidth, batchHeight, 1);
        SaveAsBmp(batchPair.left, folder + "/left.bmp");
        SaveAsBmp(batchPair.anaglyph, folder + "/anaglyph.bmp");
        benchmarks.push_back(benchmark::RegisterBenchmark("MixBatch/threads:1", [=](benchmark::State& state) {
            TimeBatchRun(state, folder, batchWidth, batchHeight, 0);
        }));
        if (!smoke) {
            // Plain scalar code takes over ten seconds a run: no yardstick for anything.
            for (const std::int64_t instructionSet : hwy::SupportedAndGeneratedTargets())
                if ((instructionSet & (HWY_SCALAR | HWY_EMU128)) == 0)
                    benchmarks.push_back(benchmark::RegisterBenchmark(
                        ("MixBatchOn" + std::string(hwy::TargetName(instructionSet)) + "/threads:1").c_str(),
                        [=](benchmark::State& state) {
                            TimeBatchRun(state, folder, batchWidth, batchHeight, instructionSet);
                        }));
        }
        RatioReporter reporter;
        RunTimedBenchmarks(benchmarks, smoke, &reporter);
    });
}
